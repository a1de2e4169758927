// The tile strips and their veil: the display lists, the four placements as a viewer sees
// them at any offset, the veil's fade, and a missing tile.
#include <gtest/gtest.h>

#include <cmath>
#include <GL/gl.h>
#include "effects_rig.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "pixel_checks.hpp"
#include "scenes/strips.hpp"
#include "scenes/timeline.hpp"
#include "scenes/scene_clock.hpp"

namespace {

constexpr uint32_t BACKGROUND = 0x404040;

float positive_mod(float v, float m) {
  const float r = std::fmod(v, m);
  return r < 0 ? r + m : r;
}

// What a viewer should see at pixel (x, y) with the strips at scene time t: null when the
// pixel's centre lies too close to a change of colour to call. The bottom pair sways right
// by a = |sin(t + phase) x 256|, the top pair left; the tiles repeat every 60 (list 1) or
// 80 (list 0) pixels, and the top pair is turned by half a turn.
bool expected(int x, int y, float t, bool with_tile_a, uint32_t* want) {
  const float cx = static_cast<float>(x) + 0.5f;
  const float a0 = std::fabs(std::sin(t) * 256.0f);
  const float a1 = std::fabs(std::sin(t + 3.0f) * 256.0f);
  // Half-tile position within a repeat; pick the left or right half of the tile.
  auto pick = [](float u, float repeat, bool mirrored, uint32_t left, uint32_t right,
                 uint32_t* out) {
    const float half = repeat / 2;
    const float edge = std::fmin(std::fmin(u, std::fabs(u - half)), repeat - u);
    if (edge < 0.75f) return false;
    *out = ((u < half) != mirrored) ? left : right;
    return true;
  };
  if (y >= 464 && with_tile_a)  // placement 2, tile a's lower half
    return pick(positive_mod(cx - a0, 80), 80, false, TILE_A_LEFT, TILE_A_RIGHT, want);
  if (y >= 416 && y < 440)  // placement 1, tile b's upper half
    return pick(positive_mod(cx - a1, 60), 60, false, TILE_B_LEFT, TILE_B_RIGHT, want);
  if (y < 16 && with_tile_a)  // placement 4, turned: tile a's lower half on top
    return pick(positive_mod(cx + a0, 80), 80, true, TILE_A_LEFT, TILE_A_RIGHT, want);
  if (y >= 40 && y < 64)  // placement 3, turned
    return pick(positive_mod(cx + a1, 60), 60, true, TILE_B_LEFT, TILE_B_RIGHT, want);
  *want = BACKGROUND;  // transparent texels and the middle of the frame
  return true;
}

// Every pixel of the frame that expected() names as it says.
testing::AssertionResult strips_as_expected(const Rgba* frame, float t, bool with_tile_a) {
  return region_matches(frame, {0, 0, 640, 480}, [&](int x, int y, uint32_t* want) {
    return expected(x, y, t, with_tile_a, want);
  });
}

TEST(Strips, DrawStripTenBuildsBothListsOnceAndDrawsNothing) {
  ASSERT_TRUE(open_effects_rig());  // has called draw_strip(BUILD_STRIP_LISTS)
  const unsigned int a = strip_lists[0], b = strip_lists[1];
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(glIsList(a));
  EXPECT_TRUE(glIsList(b));
  const unsigned int probe = glGenLists(1);  // list names are handed out in rising order

  // Under a placement where a list would fill the frame, other indices draw nothing.
  for (int index : {10, -1, 2, 10}) {
    glClearColor(0.25f, 0.25f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    set_projection_2d(640, 480);
    glColor3f(1, 1, 1);
    glTranslatef(320, 0, 0);
    glScalef(320, 480, 0);
    draw_strip(index);
    EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, BACKGROUND)) << index;
    EXPECT_EQ(strip_lists[0], a);
    EXPECT_EQ(strip_lists[1], b);
  }
  EXPECT_EQ(glGenLists(1), probe + 1) << "a list was made again";
  // The same placement with index 1 does show tile b (its opaque upper half).
  draw_strip(1);
  EXPECT_TRUE(pixel_at_is(10, 100, TILE_B_LEFT));
  EXPECT_TRUE(pixel_at_is(10, 400, BACKGROUND));
}

TEST(Strips, FirstFrameIsEntirelyWhite) {
  ASSERT_TRUE(open_effects_rig());
  start_strips(5.0f);
  scene_time = 5.0f;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  set_projection_2d(640, 480);
  glColor3f(0.2f, 0.4f, 0.9f);
  draw_rect(300, 200);  // something already in the frame
  draw_2d_pass();
  EXPECT_EQ(strips.alpha, 0.0f);
  EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, 0xFFFFFF, 0));
}

TEST(Strips, VeilFadesAwayAndStripsAlphaFreezesAboveOne) {
  ASSERT_TRUE(open_effects_rig());
  start_strips(5.0f);
  flat_frame(5.0f, BACKGROUND);
  flat_frame(5.5f, BACKGROUND);  // veil alpha 1 - sin(0.5) x 1.2 = 0.425
  const float veil = 1 - std::sin(0.5f) * 1.2f;
  const int level = static_cast<int>(std::lround(64 * (1 - veil) + 255 * veil));
  const uint32_t grey = static_cast<uint32_t>(level) * 0x010101;
  EXPECT_TRUE(region_is(grab(), 0, 100, 640, 380, grey));
  flat_frame(5.98f, BACKGROUND);
  EXPECT_LT(strips.alpha, 1.0f);
  flat_frame(5.99f, BACKGROUND);  // past 1: kept from now on
  const float kept = std::sin(5.99f - 5.0f) * 1.2f;
  EXPECT_FLOAT_EQ(strips.alpha, kept);
  EXPECT_TRUE(strips_as_expected(grab(), 5.99f, true));
  // 2.5 s in, sin x 1.2 is 0.72: a veil would be back at 0.28; it is not.
  flat_frame(7.5f, BACKGROUND);
  EXPECT_FLOAT_EQ(strips.alpha, kept);
  EXPECT_TRUE(strips_as_expected(grab(), 7.5f, true));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  for (float c : colour) EXPECT_EQ(c, 1.0f);
}

// Whatever the offsets, every column of the frame is covered by each strip, with the
// tiles' repeat, orientation and transparency where they belong.
TEST(Strips, SpanTheWholeWidthAtEveryOffsetWithTilesInPlace) {
  ASSERT_TRUE(open_effects_rig());
  start_strips(-1.0f);  // a second before: the veil is already gone
  const float times[] = {0.0f, 0.7f, 1.5707964f, 2.0f, 4.2f, 4.712389f, 100.3f, 1234.5f};
  for (float t : times) {
    flat_frame(t, BACKGROUND);
    EXPECT_GT(strips.alpha, 1.0f);
    const Rgba* frame = grab();
    EXPECT_TRUE(strips_as_expected(frame, t, true)) << "t " << t;
    // Rows that a strip covers with opaque texels have no background at all.
    for (int y : {0, 15, 50, 63, 420, 439, 470, 479})
      EXPECT_EQ(count_unlike(frame, 0, y, 640, y + 1, BACKGROUND, 0), 640) << t << " " << y;
  }
}

TEST(Strips, MissingTileLeavesItsTwoStripsOutAndKeepsTheRest) {
  ASSERT_TRUE(open_effects_rig({.tile_a = true}));
  ASSERT_EQ(strip_tile_a, nullptr);
  EXPECT_NE(strip_lists[0], 0u);  // made, empty
  start_strips(5.0f);
  flat_frame(5.0f, BACKGROUND);
  EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, 0xFFFFFF, 0)) << "the veil stays";
  for (float t : {6.0f, 9.3f}) {
    flat_frame(t, BACKGROUND);
    EXPECT_TRUE(strips_as_expected(grab(), t, false)) << "t " << t;
  }
}

}  // namespace
