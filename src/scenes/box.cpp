// The box: a slab 1.4 wide, 2 tall and 0.2 deep at x -1.5, z -7 (about 128 pixels from the
// left edge), fading in and turning half a turn per second. Its front face alternates
// between the first two 64-pixel pictures of its texture (cube_texture) every 0.3 s; the
// back shows the third.
#include "scenes/box.hpp"

#include <cmath>
#include <GL/gl.h>
#include "gfx/texture.hpp"
#include "scenes/scene_clock.hpp"

// ---- constants and tables ----------------------------------------------------------------

static constexpr float THIRD = 1.0f / 3.0f;             // 0.33333334
static constexpr float TWO_THIRDS = 2.0f / 3.0f;        // 0.6666667
static constexpr float TEXEL_S = 0.0052083335f;         // 1 / 192, one texture column
static constexpr float PICTURE_COLUMNS = 64.0f;         // columns of one picture
static constexpr float FLIP_INTERVAL = 0.3f;            // seconds between front pictures
static constexpr float FADE_GAIN = 1.2f;                // alpha = sin(elapsed) x 1.2
static constexpr float TURN_RATE = 180.0f;              // degrees per second of scene time
static constexpr float BOX_X = -1.5f;
static constexpr float BOX_Z = -7.0f;

// 24 vertices, four a face, in the order front, back, bottom, top, left, right.
static const GLfloat cube_vertices[24][3] = {
    {-0.7f, -1, 0.1f},  {0.7f, -1, 0.1f},   {0.7f, 1, 0.1f},    {-0.7f, 1, 0.1f},
    {-0.7f, -1, -0.1f}, {0.7f, -1, -0.1f},  {0.7f, 1, -0.1f},   {-0.7f, 1, -0.1f},
    {-0.7f, -1, -0.1f}, {0.7f, -1, -0.1f},  {0.7f, -1, 0.1f},   {-0.7f, -1, 0.1f},
    {-0.7f, 1, 0.1f},   {0.7f, 1, 0.1f},    {0.7f, 1, -0.1f},   {-0.7f, 1, -0.1f},
    {-0.7f, -1, -0.1f}, {-0.7f, -1, 0.1f},  {-0.7f, 1, 0.1f},   {-0.7f, 1, -0.1f},
    {0.7f, -1, 0.1f},   {0.7f, -1, -0.1f},  {0.7f, 1, -0.1f},   {0.7f, 1, 0.1f},
};

// Outward unit normals; lighting is never on, so they do not change the picture.
static const GLfloat cube_normals[24][3] = {
    {0, 0, 1},  {0, 0, 1},  {0, 0, 1},  {0, 0, 1},  {0, 0, -1}, {0, 0, -1},
    {0, 0, -1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0},
    {0, 1, 0},  {0, 1, 0},  {0, 1, 0},  {0, 1, 0},  {-1, 0, 0}, {-1, 0, 0},
    {-1, 0, 0}, {-1, 0, 0}, {1, 0, 0},  {1, 0, 0},  {1, 0, 0},  {1, 0, 0},
};

// Two triangles a face, each counter-clockwise seen from outside the box.
static const GLushort cube_indices[36] = {
    0,  1,  2,  2,  3,  0,  5,  4,  7,  7,  6,  5,  8,  9,  10, 10, 11, 8,
    12, 13, 14, 14, 15, 12, 16, 17, 18, 18, 19, 16, 20, 21, 22, 22, 23, 20,
};

// ---- program-wide state ------------------------------------------------------------------

// The box as the program starts with it, the one place its start values are written.
// t = 0 is the picture's bottom row (images are flipped on load), so both big faces stand
// upright. The side faces repeat one coordinate each and show the one colour found there.
// Only the s values of vertices 0 to 3 ever change, when the front picture changes.
static const BoxScene BOX_AT_START = {
    false, 0.0f, 0.0f, 0, 0.0f,
    {
        {0, 0},         {THIRD, 0},     {THIRD, 1},     {0, 1},          // front: picture 0
        {TWO_THIRDS, 0}, {1, 0},        {1, 1},         {TWO_THIRDS, 1}, // back: picture 2
        {0, 0},         {0, 0},         {0, 0},         {0, 0},          // bottom
        {0, 1},         {0, 1},         {0, 1},         {0, 1},          // top
        {0, 1},         {0, 1},         {0, 1},         {0, 1},          // left
        {THIRD, 1},     {THIRD, 1},     {THIRD, 1},     {THIRD, 1},      // right
    },
};

BoxScene box = BOX_AT_START;

// ---- functions ---------------------------------------------------------------------------

void start_box(float now) {
  box.started = true;
  box.start = now;
}

void reset_box() { box = BOX_AT_START; }

void box_step() {
  // Without its texture the box is left out altogether: nothing is drawn and its fade and
  // pictures stand still, so a failed image load never reaches a null texture.
  if (!cube_texture) return;

  // Fades in; once past 1 the level is kept (OpenGL clamps the colour's alpha to 1).
  if (box.alpha <= 1.0f) box.alpha = std::sin(scene_time - box.start) * FADE_GAIN;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, box.alpha);

  glPushMatrix();
  glTranslatef(BOX_X, 0, BOX_Z);
  // The angle follows the scene time itself, not the time since the box started.
  glRotatef(TURN_RATE * scene_time, 0, 1, 0);

  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, cube_texture->gl_name);

  // Picture change, on frames drawn: strictly more than 0.3 s after the last one. On the
  // box's first frame box.flip_time is still 0, so picture 0 is put up at once.
  if (scene_time - box.flip_time > FLIP_INTERVAL) {
    const unsigned char f = box.next_picture;
    const float left = static_cast<float>(f) * PICTURE_COLUMNS * TEXEL_S;
    const float right = static_cast<float>(f + 1) * PICTURE_COLUMNS * TEXEL_S;
    box.tex_coords[0][0] = left;
    box.tex_coords[3][0] = left;
    box.tex_coords[1][0] = right;
    box.tex_coords[2][0] = right;
    box.next_picture = static_cast<unsigned char>(1 - f);
    box.flip_time = scene_time;
  }

  glVertexPointer(3, GL_FLOAT, 0, cube_vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, box.tex_coords);
  glNormalPointer(GL_FLOAT, 0, cube_normals);
  glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, cube_indices);

  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glPopMatrix();
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}
