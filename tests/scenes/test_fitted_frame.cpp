// The whole show drawn into a framebuffer that is not 640 x 480, as full screen gives on a
// screen without that mode: the same picture, scaled to fit and centred, black around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "gfx/draw.hpp"
#include "scene_rig.hpp"
#include "scenes/banner.hpp"
#include "scenes/box.hpp"
#include "scenes/strips.hpp"
#include "scenes/text_pages.hpp"
#include "scenes/timeline.hpp"

namespace {

constexpr double FRAME = 1.0 / 60.0;
// Channel difference up to which a scaled pixel still counts as its unscaled original.
constexpr int SAMPLE_TOLERANCE = 40;
constexpr int INK_LEVEL = 127;     // at most this in every channel: ink
constexpr double INK_SLACK = 0.15;  // share by which scaled ink may differ (thin edges)

struct FitCase {
  int width, height;       // framebuffer
  int x, y, w, h;          // where the picture lands, rows counted from the top
};

const FitCase CASES[] = {
    {1280, 720, 160, 0, 960, 720},    // 1.5 times, bars left and right
    {1280, 960, 0, 0, 1280, 960},     // twice, no bars
    {1280, 1024, 0, 32, 1280, 960},   // twice, bars above and below
    {1366, 768, 171, 0, 1024, 768},   // 1.6 times
};

// The show from its first frame at a fixed clock: faded in, strips, box, then banner and
// page 1 settled; returns the time of the last frame.
double play_show() {
  reset_scenes();
  double t = 1.0;
  frame_at(t);
  while (timeline.background_fading) frame_at(t += FRAME);
  for (int32_t order : {1, 2, 3}) {
    set_song_order(order);
    for (int n = 0; n < 5; ++n) frame_at(t += FRAME);
  }
  for (int n = 0; n < 240; ++n) frame_at(t += FRAME);
  return t;
}

struct Box {
  int x0, y0, x1, y1;  // picture pixels, right and bottom exclusive
};

// The box and the page are drawn from linearly filtered textures, which blend their texels
// differently at another resolution; they are compared by their amount of ink instead.
constexpr Box BOX_AREA = {60, 100, 200, 380};
constexpr Box PAGE_AREA = {250, 100, 640, 400};

bool inside(const Box& b, int x, int y) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; }

class FittedFrame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(open_scene_rig()) << "no display or no font texture"; }
  void TearDown() override { resize_test_window(640, 480); }
};

TEST_F(FittedFrame, ShowIsTheWindowedPictureScaledAndCentredWithBlackBars) {
  ASSERT_TRUE(resize_test_window(640, 480));
  play_show();
  ASSERT_TRUE(banner.started && box.started && strips.started && pages.current);
  const std::vector<Rgba> window = read_framebuffer(640, 480);
  for (const FitCase& c : CASES) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ASSERT_TRUE(resize_test_window(c.width, c.height));
    play_show();
    const std::vector<Rgba> screen = read_framebuffer(c.width, c.height);

    // Outside the picture, the bars: exactly black, every pixel.
    EXPECT_TRUE(outside_is(Picture(screen, c.width, c.height), c.x, c.y, c.x + c.w, c.y + c.h,
                           0x000000, 0));

    // Background, strips and banner (pixel art drawn without filtering): every pixel of the
    // windowed frame must show up among the scaled pixels it covers (at least one).
    int compared = 0;
    int missing = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        if (inside(BOX_AREA, x, y) || inside(PAGE_AREA, x, y)) continue;
        const int x0 = c.x + x * c.w / 640, y0 = c.y + y * c.h / 480;
        const int x1 = std::max(c.x + (x + 1) * c.w / 640, x0 + 1);
        const int y1 = std::max(c.y + (y + 1) * c.h / 480, y0 + 1);
        bool found = false;
        for (int yy = y0; yy < y1 && !found; ++yy)
          for (int xx = x0; xx < x1 && !found; ++xx)
            found = near_rgb(screen[static_cast<size_t>(yy * c.width + xx)],
                             rgb_of(window[static_cast<size_t>(y * 640 + x)]), SAMPLE_TOLERANCE);
        ++compared;
        if (!found && missing++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    EXPECT_LT(missing, compared / 500)
        << missing << " of " << compared << " pixels missing, the first at (" << first_x << ","
        << first_y << ") of the window's frame: 0x" << std::hex
        << (first_x >= 0 ? rgb_of(window[static_cast<size_t>(first_y * 640 + first_x)]) : 0u)
        << " found nowhere in the scaled pixels it covers";

    // Box and page: the same ink, scaled by the area.
    const double area = static_cast<double>(c.w) * c.h / (640.0 * 480.0);
    for (const Box& b : {BOX_AREA, PAGE_AREA}) {
      const int want = count_dark(Picture(window, 640, 480), b.x0, b.y0, b.x1, b.y1, INK_LEVEL);
      const int got = count_dark(Picture(screen, c.width, c.height), c.x + b.x0 * c.w / 640,
                                 c.y + b.y0 * c.h / 480, c.x + b.x1 * c.w / 640,
                                 c.y + b.y1 * c.h / 480, INK_LEVEL);
      EXPECT_GT(want, 500);
      EXPECT_NEAR(got / area, want, want * INK_SLACK);
    }
  }
}

}  // namespace
