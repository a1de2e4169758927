// The picture fitted into a framebuffer of another size (full screen on a screen without a
// 640 x 480 mode): the rectangle it lands in, the projections' viewport, and the pixels of a
// real framebuffer of that size, bars and all.
#include <gtest/gtest.h>

#include <vector>
#include <GL/gl.h>
#include "gfx/draw.hpp"
#include "gl_context.hpp"
#include "pixel_checks.hpp"

namespace {

struct FitCase {
  int32_t framebuffer_width, framebuffer_height;
  PictureRect want;
};

// Scale min(fw / 640, fh / 480), centred, in whole pixels.
const FitCase FIT_CASES[] = {
    {640, 480, {0, 0, 640, 480}},       // the window itself: unchanged
    {1280, 720, {160, 0, 960, 720}},    // 16:9, height-bound: bars left and right
    {1920, 1080, {240, 0, 1440, 1080}},
    {1366, 768, {171, 0, 1024, 768}},   // 1366 - 1024 = 342, halved
    {1280, 960, {0, 0, 1280, 960}},     // exactly twice: no bars
    {800, 600, {0, 0, 800, 600}},       // 4:3 already
    {1280, 1024, {0, 32, 1280, 960}},   // 5:4, width-bound: bars above and below
    {640, 640, {0, 80, 640, 480}},
    {641, 480, {0, 0, 640, 480}},       // one spare column: the odd pixel goes right
    {320, 240, {0, 0, 320, 240}},       // smaller than the picture: scaled down
    {0, 0, {0, 0, 640, 480}},           // nothing recorded yet, or an iconified window
};

GLint viewport[4];

void read_viewport() { glGetIntegerv(GL_VIEWPORT, viewport); }

TEST(FitPicture, ScalesToTheSmallerRatioAndCentres) {
  for (const FitCase& c : FIT_CASES) {
    SCOPED_TRACE(testing::Message() << c.framebuffer_width << " x " << c.framebuffer_height);
    set_framebuffer_size(c.framebuffer_width, c.framebuffer_height);
    const PictureRect got = fit_picture(640, 480);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
  }
}

TEST(FitPicture, ProjectionsKeepTheirUnitsAndMoveOnlyTheViewport) {
  ASSERT_TRUE(open_test_context());
  for (const FitCase& c : FIT_CASES) {
    SCOPED_TRACE(testing::Message() << c.framebuffer_width << " x " << c.framebuffer_height);
    set_framebuffer_size(c.framebuffer_width, c.framebuffer_height);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 0) set_projection_3d(640, 480);
      else set_projection_2d(640, 480);
      read_viewport();
      EXPECT_EQ(viewport[0], c.want.x);
      EXPECT_EQ(viewport[1], c.want.y);
      EXPECT_EQ(viewport[2], c.want.width);
      EXPECT_EQ(viewport[3], c.want.height);
      EXPECT_EQ(viewport_width, 640);
      EXPECT_EQ(viewport_height, 480);
    }
    // Still one unit a pixel of the 640 x 480 picture, origin at its top left.
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[0], 2.0 / 640, 1e-9);
    EXPECT_NEAR(m[5], -2.0 / 480, 1e-9);
    EXPECT_NEAR(m[12], -1.0, 1e-9);
    EXPECT_NEAR(m[13], 1.0, 1e-9);
  }
}

TEST(FitPicture, FramebufferOfTheWindowSizeClearsWithoutScissor) {
  ASSERT_TRUE(open_test_context());
  ASSERT_TRUE(resize_test_window(640, 480));
  set_framebuffer_size(640, 480);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  clear_picture(0.5f, 640, 480);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  const std::vector<Rgba> frame = read_framebuffer(640, 480);
  EXPECT_TRUE(region_is(Picture(frame, 640, 480), 0, 0, 640, 480, 0x808080));
}

TEST(FitPicture, WideFramebufferShowsThePictureScaledBetweenBlackBars) {
  ASSERT_TRUE(open_test_context());
  ASSERT_TRUE(resize_test_window(1280, 720)) << "the test window did not take 1280 x 720";
  set_framebuffer_size(1280, 720);
  glClearColor(1, 0, 0, 1);  // whatever was there before must go, bars included
  glClear(GL_COLOR_BUFFER_BIT);
  clear_picture(0.5f, 640, 480);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  // A 64 x 48 green rectangle at the picture's origin and, through the 3D pass's viewport
  // as well, a 2D rectangle that would overrun the picture on the right.
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  set_projection_3d(640, 480);
  glColor3f(0, 1, 0);
  draw_rect(64, 48);
  set_projection_2d(640, 480);
  glColor3f(0, 0, 1);
  glBegin(GL_QUADS);  // from x = 600 to 700: the part past 640 must not show
  glVertex2f(600, 240);
  glVertex2f(700, 240);
  glVertex2f(700, 480);
  glVertex2f(600, 480);
  glEnd();

  const std::vector<Rgba> frame = read_framebuffer(1280, 720);
  // Bars: black over the full height, left of x = 160 and from x = 1120 on.
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 0, 0, 160, 720, 0x000000));
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 1120, 0, 1280, 720, 0x000000));
  // The green rectangle at 1.5 times: 96 x 72 from the picture's top-left corner.
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 160, 0, 256, 72, 0x00FF00));
  // The blue one from picture x 600 (screen 1060) to the picture's edge, lower half.
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 1060, 360, 1120, 720, 0x0000FF));
  // The rest of the picture is the background grey.
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 256, 0, 1060, 720, 0x808080));
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 160, 72, 256, 720, 0x808080));
  EXPECT_TRUE(region_is(Picture(frame, 1280, 720), 1060, 0, 1120, 360, 0x808080));
  ASSERT_TRUE(resize_test_window(640, 480));
}

}  // namespace
