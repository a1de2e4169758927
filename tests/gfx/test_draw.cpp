// The drawing primitives, checked by what lands in the frame and by the state they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <GL/gl.h>
#include "bmp_fixture.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "gl_context.hpp"
#include "pixel_checks.hpp"

namespace {

Rgba frame[640 * 480];

void clear_to(float level) {
  glClearColor(level, level, level, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void expect_matrix(GLenum which, const double* want, double tolerance) {
  GLdouble got[16];
  glGetDoublev(which, got);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(got[i], want[i], tolerance * (1 + std::fabs(want[i]))) << "element " << i;
}

const double IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// glOrtho(0, w, h, 0, -1, 1), column-major.
void ortho(double w, double h, double* m) {
  const double o[16] = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) m[i] = o[i];
}

void expect_2d_projection(int w, int h) {
  double m[16];
  ortho(w, h, m);
  expect_matrix(GL_PROJECTION_MATRIX, m, 1e-6);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], w);
  EXPECT_EQ(viewport[3], h);
  EXPECT_EQ(viewport_width, w);
  EXPECT_EQ(viewport_height, h);
}

GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// A 256 x 128 font atlas of the program's layout: cell 65 fully opaque white, cell 66
// opaque in its top half only; everything else transparent. Made once per process, as
// the program makes its font.
TextureInfo* load_fixture_font() {
  static TextureInfo* made = nullptr;
  if (made) return made;
  static std::vector<uint16_t> pixels(256 * 128, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      pixels[(32 + y) * 256 + 8 + x] = 0xFFFF;                    // 65: column 1, row 2
      if (y < 8) pixels[(32 + y) * 256 + 16 + x] = 0xFFFF;        // 66: column 2, row 2
    }
  const Bytes bmp = make_bmp_1555(256, 128, pixels.data());
  made = load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGBA, GL_LINEAR,
                      GL_LINEAR, GL_CLAMP, GL_CLAMP);
  return made;
}

// 4 x 2 picture, eight colours, top row first, with one transparent pixel (bottom right).
const uint16_t PICTURE_4X2[8] = {
    pixel_1555(31, 0, 0, true),  pixel_1555(0, 31, 0, true),  pixel_1555(0, 0, 31, true),
    pixel_1555(31, 31, 0, true), pixel_1555(0, 31, 31, true), pixel_1555(31, 0, 31, true),
    pixel_1555(31, 31, 31, true), pixel_1555(0, 0, 0, false)};
const uint32_t PICTURE_4X2_RGB[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                     0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x000000};

TextureInfo* load_picture() {
  const Bytes bmp = make_bmp_1555(4, 2, PICTURE_4X2);
  return load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGBA, GL_NEAREST,
                      GL_NEAREST, GL_CLAMP, GL_CLAMP);
}

// Frees a record that a test made. The program keeps its records for the whole run; a test
// that drops one would leave a leak for the leak checker of a sanitized build.
void give_back(TextureInfo* texture) { std::free(texture); }

TEST(Projection, TwoDimensionalIsOnePixelPerUnitFromTheTopLeft) {
  ASSERT_TRUE(open_test_context());
  glMatrixMode(GL_PROJECTION);
  glTranslatef(3, 4, 5);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(7, 8, 9);
  glMatrixMode(GL_PROJECTION);  // left in the other mode on purpose
  set_projection_2d(640, 480);
  expect_2d_projection(640, 480);
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
  expect_matrix(GL_MODELVIEW_MATRIX, IDENTITY, 0);

  // A viewer's check: a 3 x 2 rectangle at the origin is the three top-left pixels wide.
  clear_to(0);
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(3, 0);
  glVertex2f(3, 2);
  glVertex2f(0, 2);
  glEnd();
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 0, 0, 3, 2, 0xFF0000));
  EXPECT_TRUE(outside_is(frame, 0, 0, 3, 2, 0x000000));
}

TEST(Projection, ThreeDimensionalIsThirtyDegreePerspective) {
  ASSERT_TRUE(open_test_context());
  glMatrixMode(GL_PROJECTION);
  glTranslatef(3, 4, 5);
  set_projection_3d(640, 480);
  const double aspect = static_cast<double>(640.0f / 480.0f);
  const double near_plane = static_cast<double>(0.1f);
  const double far_plane = 1000.0;
  const double f = 1.0 / std::tan(15.0 * M_PI / 180.0);
  const double want[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0,
                           (far_plane + near_plane) / (near_plane - far_plane), -1, 0, 0,
                           2 * far_plane * near_plane / (near_plane - far_plane), 0};
  expect_matrix(GL_PROJECTION_MATRIX, want, 1e-6);
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
  expect_matrix(GL_MODELVIEW_MATRIX, IDENTITY, 0);
  EXPECT_EQ(viewport_width, 640);
  EXPECT_EQ(viewport_height, 480);
  set_projection_3d(320, 200);
  EXPECT_EQ(viewport_width, 320);
  EXPECT_EQ(viewport_height, 200);
}

TEST(DrawRect, AfterThe3dProjectionStillCoversTheWholeFrameAndLeaves2dInForce) {
  ASSERT_TRUE(open_test_context());
  clear_to(0);
  set_projection_3d(640, 480);
  glColor3f(0, 1, 0);
  draw_rect(640, 480);
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 0, 0, 640, 480, 0x00FF00));
  expect_2d_projection(640, 480);
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST(DrawRect, StartsAtTheOriginWhateverTheModelviewAndKeepsCallersBlendAndColour) {
  ASSERT_TRUE(open_test_context());
  set_projection_2d(640, 480);
  clear_to(0);
  glTranslatef(100, 100, 0);  // replaced by the rectangle's own placement
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 0.5f);
  draw_rect(20, 10);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[3], 0.5f);
  glDisable(GL_BLEND);
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 0, 0, 20, 10, 0x808080, 2));
  EXPECT_TRUE(outside_is(frame, 0, 0, 20, 10, 0x000000));
}

TEST(DrawTextureRegion, WholePictureIsUprightAndUnmirrored) {
  ASSERT_TRUE(open_test_context());
  TextureInfo* t = load_picture();
  ASSERT_NE(t, nullptr);
  set_projection_2d(640, 480);
  clear_to(0.5f);
  glColor3f(1, 1, 1);
  draw_texture_region(t, 0, 0, 2, 4, 100.0f, 50.0f, 40, 20, 0, 0);
  read_frame(frame);
  // Without blending the transparent pixel's colour (black) replaces the background.
  for (int i = 0; i < 8; ++i) {
    const int x = 100 + (i % 4) * 10, y = 50 + (i / 4) * 10;
    EXPECT_TRUE(region_is(frame, x, y, x + 10, y + 10, PICTURE_4X2_RGB[i])) << "cell " << i;
  }
  EXPECT_TRUE(outside_is(frame, 100, 50, 140, 70, 0x808080, 2));
  give_back(t);
}

TEST(DrawTextureRegion, SourceRectangleCountsFromTheTopLeftInLeftTopBottomRightOrder) {
  ASSERT_TRUE(open_test_context());
  TextureInfo* t = load_picture();
  ASSERT_NE(t, nullptr);
  set_projection_2d(640, 480);
  clear_to(0);
  glColor3f(1, 1, 1);
  // Columns 1 and 2 of the bottom row, drawn 2 x 1 at 10 pixels a texel.
  draw_texture_region(t, 1, 1, 2, 3, 10.5f, 20.0f, 20, 10, 0, 0);
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 11, 20, 20, 30, PICTURE_4X2_RGB[5]));
  EXPECT_TRUE(region_is(frame, 21, 20, 30, 30, PICTURE_4X2_RGB[6]));
  give_back(t);
}

TEST(DrawTextureRegion, BlendingFollowsTheFactorsAndIsSwitchedOffOnlyIfSwitchedOn) {
  ASSERT_TRUE(open_test_context());
  TextureInfo* t = load_picture();
  ASSERT_NE(t, nullptr);
  struct Case {
    bool blend_before;
    GLenum src, dst;
    bool blend_after;
    bool shows_through;  // the transparent texel lets the background through
  };
  const Case cases[] = {
      {false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, true},
      {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, true},
      {false, GL_SRC_ALPHA, 0, false, false},
      {true, GL_SRC_ALPHA, 0, true, true},  // caller's blend (its own factors) stays
      {false, 0, 0, false, false},
      {true, 0, GL_ONE_MINUS_SRC_ALPHA, true, true},
  };
  for (const Case& c : cases) {
    set_projection_2d(640, 480);
    clear_to(0.5f);
    glColor3f(1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (c.blend_before) glEnable(GL_BLEND); else glDisable(GL_BLEND);
    draw_texture_region(t, 0, 0, 2, 4, 0.0f, 0.0f, 40, 20, c.src, c.dst);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend_after)
        << c.blend_before << " " << c.src << " " << c.dst;
    glDisable(GL_BLEND);
    const Rgba p = read_pixel(35, 15);  // the transparent texel
    EXPECT_TRUE(pixel_is(p, 35, 15, c.shows_through ? 0x808080 : 0x000000, 2))
        << c.blend_before << " " << c.src << " " << c.dst;
  }
  give_back(t);
}

TEST(DrawTextureRegion, LeavesTexturingAndTheArraysOffAndTheTextureBound) {
  ASSERT_TRUE(open_test_context());
  TextureInfo* t = load_picture();
  TextureInfo* other = load_picture();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(other, nullptr);
  set_projection_2d(640, 480);
  for (bool enabled_before : {true, false}) {
    if (enabled_before) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, other->gl_name);
    draw_texture_region(t, 0, 0, 2, 4, 0.0f, 0.0f, 4, 2, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << enabled_before;
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), t->gl_name);
    expect_2d_projection(640, 480);
  }
  give_back(t);
  give_back(other);
}

TEST(DrawGlyph, CodeSixtyFiveAtScaleOneAndAQuarterCoversExactlyTenByTwenty) {
  ASSERT_TRUE(open_test_context());
  font_texture = load_fixture_font();
  ASSERT_NE(font_texture, nullptr);
  // Only the low 8 bits choose the cell: 321 is 65 again.
  for (uint32_t code : {65u, 321u}) {
    set_projection_2d(640, 480);
    clear_to(0);
    glColor3f(1, 0, 0);
    draw_glyph(code, 100.0f, 50.0f, 1.25f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    read_frame(frame);
    int covered = 0;
    for (int y = 50; y < 70; ++y)
      for (int x = 100; x < 110; ++x) covered += frame[y * 640 + x].r >= 128;  // edges mix in neighbours
    EXPECT_EQ(covered, 200) << code;
    EXPECT_TRUE(outside_is(frame, 100, 50, 110, 70, 0)) << code;
  }
}

TEST(DrawGlyph, TakesTheCallersColourIsUprightAndTinyScalesDrawNothing) {
  ASSERT_TRUE(open_test_context());
  font_texture = load_fixture_font();
  ASSERT_NE(font_texture, nullptr);
  set_projection_2d(640, 480);
  clear_to(0);
  glColor3f(0, 0, 1);
  draw_glyph(66, 200.0f, 100.0f, 1.0f);  // top half opaque: 8 x 8 at (200, 100)
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 200, 100, 208, 107, 0x0000FF));
  EXPECT_TRUE(region_is(frame, 200, 109, 208, 116, 0x000000));
  // Scale 0.1 gives a 0 x 1 quad, which covers nothing; cell 0 is empty.
  clear_to(0);
  draw_glyph(65, 300.0f, 300.0f, 0.1f);
  draw_glyph(0, 400.0f, 300.0f, 1.25f);
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 0, 0, 640, 480, 0));
}

// A page draws its glyphs as one run. The run must give the very pixels that the same
// glyphs drawn one by one give (at fractional places, where the filtering's rounding
// shows), whatever matrices the caller left, and switch everything off at its end.
TEST(GlyphRun, DrawsTheSamePixelsAsGlyphsDrawnAloneAndSwitchesItsStateOff) {
  ASSERT_TRUE(open_test_context());
  font_texture = load_fixture_font();
  ASSERT_NE(font_texture, nullptr);
  struct Glyph {
    uint32_t code;
    float x, y, scale;
  };
  const Glyph glyphs[] = {{65, 10.3f, 20.7f, 1.25f}, {66, 33.55f, 20.7f, 1.25f},
                          {65, 101.5f, 250.25f, 3.0f}, {321, 400.9f, 13.1f, 1.0f},
                          {0, 500.0f, 400.0f, 1.25f},  {66, 620.6f, 470.4f, 1.25f}};
  static Rgba alone[640 * 480];
  static Rgba run[640 * 480];
  for (bool as_run : {false, true}) {
    set_projection_3d(640, 480);  // the run sets its own projection, as each glyph does
    glTranslatef(5, 6, 7);
    clear_to(1);
    glColor4f(0.2f, 0.4f, 0.6f, 0.7f);
    if (as_run) begin_glyph_run();
    for (const Glyph& g : glyphs) draw_glyph(g.code, g.x, g.y, g.scale);
    if (as_run) end_glyph_run();
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << as_run;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << as_run;
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << as_run;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << as_run;
    expect_2d_projection(640, 480);
    read_frame(as_run ? run : alone);
  }
  EXPECT_GT(count_unlike(alone, 0, 0, 640, 480, 0xFFFFFF), 200);  // the glyphs are there
  int differing = 0;
  for (int i = 0; i < 640 * 480; ++i)
    differing += alone[i].r != run[i].r || alone[i].g != run[i].g || alone[i].b != run[i].b;
  EXPECT_EQ(differing, 0);
}

// Inside a run the state stays on from glyph to glyph; a glyph drawn after the run's end
// makes its own and leaves nothing on either.
TEST(GlyphRun, KeepsItsStateOnUntilItEndsAndLaterGlyphsStandAlone) {
  ASSERT_TRUE(open_test_context());
  font_texture = load_fixture_font();
  ASSERT_NE(font_texture, nullptr);
  set_projection_2d(640, 480);
  begin_glyph_run();
  draw_glyph(65, 0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), font_texture->gl_name);
  EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
  end_glyph_run();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  clear_to(0);
  glColor3f(0, 1, 0);
  draw_glyph(65, 50.0f, 60.0f, 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  read_frame(frame);
  EXPECT_TRUE(region_is(frame, 50, 60, 58, 76, 0x00FF00));
}

}  // namespace
