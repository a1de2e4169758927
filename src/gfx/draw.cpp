// Drawing primitives: two projections and three kinds of rectangle, all drawn from one
// shared unit quad that the modelview matrix scales and moves into place.
#include "gfx/draw.hpp"

#include <GL/glu.h>

// ---- constants and tables ----------------------------------------------------------------

// The unit square; under the 2D projection (y down) these are its bottom-left,
// bottom-right, top-right and top-left corners.
static const GLfloat unit_quad_vertices[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
// Two triangles, both counter-clockwise on screen.
static const GLushort unit_quad_indices[6] = {0, 1, 2, 2, 3, 0};

static constexpr double FIELD_OF_VIEW = 30.0;  // vertical, degrees
static constexpr float NEAR_PLANE = 0.1f;      // widened to double when used
static constexpr double FAR_PLANE = 1000.0;

static constexpr int32_t FONT_CELL_WIDTH = 8;  // pixels in the font atlas
static constexpr int32_t FONT_CELL_HEIGHT = 16;

// ---- program-wide state ------------------------------------------------------------------

int32_t viewport_width = 0;
int32_t viewport_height = 0;
int32_t framebuffer_width = 0;
int32_t framebuffer_height = 0;

// True between begin_glyph_run and end_glyph_run.
static bool glyph_run_open = false;

// ---- functions ---------------------------------------------------------------------------

void set_framebuffer_size(int32_t width, int32_t height) {
  framebuffer_width = width;
  framebuffer_height = height;
}

// A window is width x height in both of its modes, but full screen on a screen that cannot
// switch to that mode (XWayland, or a monitor without it) covers the whole screen: there the
// picture is scaled by min(fw / width, fh / height) and centred, so that it keeps its shape
// and black bars fill the rest, instead of sitting in the bottom-left corner. Integer
// arithmetic throughout: 640 x 480 into 1280 x 720 is 960 x 720 from x = 160, into
// 1920 x 1080 it is 1440 x 1080 from x = 240.
PictureRect fit_picture(int32_t width, int32_t height) {
  const int64_t fw = framebuffer_width;
  const int64_t fh = framebuffer_height;
  if (fw <= 0 || fh <= 0 || (fw == width && fh == height)) return {0, 0, width, height};
  int64_t w = fw;
  int64_t h = fh;
  // Compare fw / width with fh / height without dividing: the smaller ratio sets the scale.
  if (fw * height <= fh * width) {
    if (width > 0) h = fw * height / width;
  } else {
    if (height > 0) w = fh * width / height;
  }
  return {static_cast<int32_t>((fw - w) / 2), static_cast<int32_t>((fh - h) / 2),
          static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

void clear_picture(float level, int32_t width, int32_t height) {
  const PictureRect picture = fit_picture(width, height);
  const bool bars = framebuffer_width > 0 && framebuffer_height > 0 &&
                    (picture.width != framebuffer_width || picture.height != framebuffer_height);
  if (!bars) {
    glClearColor(level, level, level, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  // A clear ignores the viewport: clear everything black, then the picture alone grey.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(picture.x, picture.y, picture.width, picture.height);
  glClearColor(level, level, level, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

void set_projection_2d(int32_t width, int32_t height) {
  const PictureRect picture = fit_picture(width, height);
  glViewport(picture.x, picture.y, picture.width, picture.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit a pixel, origin at the top-left corner, y growing downwards.
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  viewport_width = width;
  viewport_height = height;
}

void set_projection_3d(int32_t width, int32_t height) {
  const PictureRect picture = fit_picture(width, height);
  glViewport(picture.x, picture.y, picture.width, picture.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  gluPerspective(FIELD_OF_VIEW, static_cast<double>(aspect), static_cast<double>(NEAR_PLANE),
                 FAR_PLANE);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  viewport_width = width;
  viewport_height = height;
}

void draw_rect(int32_t width, int32_t height) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, unit_quad_vertices);
  set_projection_2d(viewport_width, viewport_height);
  glScalef(static_cast<float>(width), static_cast<float>(height), 0.0f);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, unit_quad_indices);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// The texture coordinates of a source rectangle, one pair per unit-quad corner. Rows count
// from the picture's top, but textures hold it bottom row first: t = 1 - y / H.
static void region_tex_coords(const TextureInfo* texture, int32_t src_left, int32_t src_top,
                              int32_t src_bottom, int32_t src_right, GLfloat tex_coords[4][2]) {
  const float w = static_cast<float>(texture->width);
  const float h = static_cast<float>(texture->height);
  const float left = static_cast<float>(src_left) / w;
  const float right = static_cast<float>(src_right) / w;
  const float bottom = 1.0f - static_cast<float>(src_bottom) / h;
  const float top = 1.0f - static_cast<float>(src_top) / h;
  tex_coords[0][0] = left;
  tex_coords[0][1] = bottom;
  tex_coords[1][0] = right;
  tex_coords[1][1] = bottom;
  tex_coords[2][0] = right;
  tex_coords[2][1] = top;
  tex_coords[3][0] = left;
  tex_coords[3][1] = top;
}

// Texturing with one texture, and the vertex and texture-coordinate arrays with the unit
// quad as the vertices, switched on; and all of it off again.
static void begin_textured_quads(GLuint gl_name) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, gl_name);
  glVertexPointer(2, GL_FLOAT, 0, unit_quad_vertices);
}

static void end_textured_quads() {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
}

// The unit quad moved to (x, y) and scaled to width x height on the current modelview.
static void draw_unit_quad_at(float x, float y, int32_t width, int32_t height) {
  glTranslatef(x, y, 0.0f);
  glScalef(static_cast<float>(width), static_cast<float>(height), 0.0f);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, unit_quad_indices);
}

void draw_texture_region(const TextureInfo* texture, int32_t src_left, int32_t src_top,
                         int32_t src_bottom, int32_t src_right, float dst_x, float dst_y,
                         int32_t dst_width, int32_t dst_height, GLenum blend_src,
                         GLenum blend_dst) {
  GLfloat tex_coords[4][2];
  region_tex_coords(texture, src_left, src_top, src_bottom, src_right, tex_coords);

  const bool blend = blend_src != 0 && blend_dst != 0;
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  begin_textured_quads(texture->gl_name);
  glTexCoordPointer(2, GL_FLOAT, 0, tex_coords);
  set_projection_2d(viewport_width, viewport_height);
  draw_unit_quad_at(dst_x, dst_y, dst_width, dst_height);
  end_textured_quads();
  if (blend) glDisable(GL_BLEND);
}

// The state every glyph of a run shares, set once for the run: llvmpipe sees a new state
// (and makes new buffers) at each change of it, so a glyph that set it for itself would
// cost that for every glyph.
void begin_glyph_run() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  begin_textured_quads(font_texture->gl_name);
  set_projection_2d(viewport_width, viewport_height);
  glyph_run_open = true;
}

void end_glyph_run() {
  end_textured_quads();
  glDisable(GL_BLEND);
  glyph_run_open = false;
}

void draw_glyph(uint32_t code, float x, float y, float scale) {
  const bool alone = !glyph_run_open;
  if (alone) begin_glyph_run();
  // Only the low 8 bits choose the cell: 32 columns by 8 rows, from the atlas's top left.
  const int32_t cell_column = static_cast<int32_t>(code & 31);
  const int32_t cell_row = static_cast<int32_t>((code & 255) >> 5);
  const int32_t src_left = cell_column * FONT_CELL_WIDTH;
  const int32_t src_top = cell_row * FONT_CELL_HEIGHT;
  // Truncated toward zero: 10 x 20 pixels at scale 1.25, nothing at all at 0.1.
  const int32_t dst_width = static_cast<int32_t>(static_cast<float>(FONT_CELL_WIDTH) * scale);
  const int32_t dst_height = static_cast<int32_t>(static_cast<float>(FONT_CELL_HEIGHT) * scale);
  GLfloat tex_coords[4][2];
  region_tex_coords(font_texture, src_left, src_top, src_top + FONT_CELL_HEIGHT,
                    src_left + FONT_CELL_WIDTH, tex_coords);
  glTexCoordPointer(2, GL_FLOAT, 0, tex_coords);
  // The glyph's own placement, the same matrix a region drawn alone gets: the identity
  // translated to its corner and scaled to its size; the unit quad drawn under it.
  glLoadIdentity();
  draw_unit_quad_at(x, y, dst_width, dst_height);
  if (alone) end_glyph_run();
}
