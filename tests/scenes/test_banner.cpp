// The banner: where it starts, how it slides, where and how it rests.
#include <gtest/gtest.h>

#include <cmath>
#include "effects_rig.hpp"
#include "gfx/texture.hpp"
#include "pixel_checks.hpp"
#include "scenes/banner.hpp"
#include "scenes/strips.hpp"

namespace {

constexpr uint32_t BACKGROUND = 0x206040;

// The 128 x 32 rectangle at (504, 440) shows the picture at twice its size.
testing::AssertionResult banner_shown_at_rest(const Rgba* frame) {
  return region_matches(frame, {504, 440, 632, 472}, [](int x, int y, uint32_t* want) {
    *want = banner_index((x - 504) / 2, (y - 440) / 2) ? BANNER_COLOUR_1 : BANNER_COLOUR_0;
    return true;
  });
}

// The picture at twice its size with its top-left corner at (504, 440), nothing else.
void expect_banner_at_rest(const Rgba* frame) {
  EXPECT_TRUE(banner_shown_at_rest(frame));
  EXPECT_TRUE(outside_is(frame, 504, 440, 632, 472, BACKGROUND));
}

// The leftmost column on row 450 that the banner covers, or 640.
int left_edge(const Rgba* frame) {
  for (int x = 0; x < 640; ++x)
    if (!near_rgb(frame[450 * 640 + x], BACKGROUND)) return x;
  return 640;
}

TEST(Banner, StartsBeyondTheRightEdgeSlidesInAndRestsInTheCorner) {
  ASSERT_TRUE(open_effects_rig());
  start_banner(20.0f);
  flat_frame(20.0f, BACKGROUND);  // x 776
  EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, BACKGROUND));
  flat_frame(20.5f, BACKGROUND);  // x 640 + cos(1) x 136 = 713.5
  EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, BACKGROUND));
  flat_frame(21.0f, BACKGROUND);  // x 640 + cos(2) x 136 = 583.4
  EXPECT_EQ(left_edge(grab()), 583);
  EXPECT_TRUE(banner.sliding);
  flat_frame(20.0f + 1.5707964f, BACKGROUND);  // the cosine at -1: rest
  EXPECT_FALSE(banner.sliding);
  expect_banner_at_rest(grab());
  flat_frame(30.0f, BACKGROUND);  // and there it stays
  EXPECT_FALSE(banner.sliding);
  expect_banner_at_rest(grab());
}

TEST(Banner, SwingsBackOutWhenNoFrameLandsInTheRestWindowAndRestsOnALaterPass) {
  ASSERT_TRUE(open_effects_rig());
  start_banner(20.0f);
  struct Step {
    float t;
    bool sliding_after;
    int left;  // leftmost covered column on row 450
  };
  const Step steps[] = {
      {20.0f, true, 640},
      {21.5f, true, 505},   // cos 3 = -0.98999: x 505.4, close, but above the rest level
      {21.592f, true, 504},  // cos 3.184 = -0.99910: x 504.1, still above it, 21 ms late
      {22.5f, true, 640},   // cos 5: swung back out beyond the right edge
      {24.5f, true, 516},   // on its way back in: x 516.1
      {20.0f + 4.712389f, false, 504},  // the next minimum, pi seconds after the first
  };
  for (const Step& s : steps) {
    flat_frame(s.t, BACKGROUND);
    EXPECT_EQ(banner.sliding, s.sliding_after) << "t " << s.t;
    EXPECT_EQ(left_edge(grab()), s.left) << "t " << s.t;
  }
  expect_banner_at_rest(grab());
}

TEST(Banner, ReplacesWhatLiesBeneathIncludingTheStrips) {
  ASSERT_TRUE(open_effects_rig());
  start_strips(0.0f);
  start_banner(0.0f);
  flat_frame(1.5707964f, BACKGROUND);
  ASSERT_FALSE(banner.sliding);
  EXPECT_TRUE(banner_shown_at_rest(grab()));
}

TEST(Banner, WithoutItsTextureDrawsNothingButStillComesToRest) {
  ASSERT_TRUE(open_effects_rig({.banner = true}));
  ASSERT_EQ(banner_texture, nullptr);
  start_banner(20.0f);
  for (float t : {20.0f, 21.0f, 20.0f + 1.5707964f, 25.0f}) {
    flat_frame(t, BACKGROUND);
    EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, BACKGROUND)) << "t " << t;
  }
  EXPECT_FALSE(banner.sliding);
}

}  // namespace
