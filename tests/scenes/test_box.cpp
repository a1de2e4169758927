// The box: its fade, its picture changes, its faces as a viewer sees them, its place, and
// what it leaves behind in the OpenGL state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <GL/gl.h>
#include "effects_rig.hpp"
#include "gfx/texture.hpp"
#include "pixel_checks.hpp"
#include "scenes/box.hpp"

namespace {

// Screen quadrants of the face turned to the viewer when the scene time is a whole number
// of seconds (the box turns 180 degrees a second), and their centres' 10 x 10 blocks.
struct Block {
  int x, y;
};
const Block QUADRANT_BLOCKS[4] = {{75, 170}, {165, 170}, {75, 300}, {165, 300}};

uint32_t mix(uint32_t a, uint32_t b, float weight_a) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float v = static_cast<float>((a >> shift) & 255) * weight_a +
                    static_cast<float>((b >> shift) & 255) * (1 - weight_a);
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

uint32_t scale(uint32_t a, float weight) { return mix(a, 0, weight); }

void expect_face(const Rgba* frame, const uint32_t want[4], const char* what) {
  for (int q = 0; q < 4; ++q) {
    const Block& b = QUADRANT_BLOCKS[q];
    EXPECT_TRUE(region_is(frame, b.x, b.y, b.x + 10, b.y + 10, want[q]))
        << what << ", quadrant " << q << ": got " << std::hex
        << rgb_of(frame[(b.y + 5) * 640 + b.x + 5]) << " want " << want[q];
  }
}

TEST(Box, FadesInFromInvisibleToOpaqueAndKeepsTheFirstLevelAboveOne) {
  ASSERT_TRUE(open_effects_rig());
  start_box(11.5f);
  box_frame(11.5f, 0.5f);  // first frame: sin 0 = 0
  EXPECT_EQ(box.alpha, 0.0f);
  EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, 0x808080, 1)) << "visible on frame one";

  box_frame(12.0f, 0.5f);  // half a second in: alpha sin(0.5) x 1.2, picture 1 is up
  const float alpha = std::sin(0.5f) * 1.2f;
  EXPECT_FLOAT_EQ(box.alpha, alpha);
  uint32_t want[4];
  for (int q = 0; q < 4; ++q) want[q] = mix(BOX_QUADRANTS[1][q], 0x808080, alpha);
  expect_face(grab(), want, "half faded");

  box_frame(12.48f, 0.5f);  // 0.98 s: still just below 1, so it is worked out again
  EXPECT_LT(box.alpha, 1.0f);
  box_frame(12.49f, 0.5f);  // 0.99 s: past 1, and kept from now on
  const float kept = std::sin(12.49f - 11.5f) * 1.2f;
  EXPECT_GT(kept, 1.0f);
  EXPECT_FLOAT_EQ(box.alpha, kept);
  box_frame(13.0f, 0.5f);
  EXPECT_FLOAT_EQ(box.alpha, kept);
  // 2.5 s in, sin x 1.2 would be 0.72 again; the box stays opaque.
  box_frame(14.0f, 0.5f);
  EXPECT_FLOAT_EQ(box.alpha, kept);
  for (int q = 0; q < 4; ++q) want[q] = BOX_QUADRANTS[box.next_picture == 0 ? 1 : 0][q];
  expect_face(grab(), want, "after the fade");
}

TEST(Box, FrontPictureChangesOnlyAfterMoreThanPointThreeSecondsStartingWithPictureZero) {
  ASSERT_TRUE(open_effects_rig());
  float initial[24][2];
  std::memcpy(initial, box.tex_coords, sizeof initial);
  start_box(9.0f);  // a second before the first frame: opaque at once
  struct Step {
    float t;
    int picture;  // the front picture after this frame
    bool front_visible;
  };
  const Step steps[] = {{10.0f, 0, true},   {10.25f, 0, false}, {10.29f, 0, false},
                        {10.35f, 1, false}, {10.6f, 1, false},  {10.7f, 0, false},
                        {11.95f, 1, false}, {12.0f, 1, true},   {13.9f, 0, false},
                        {14.0f, 0, true}};
  float last_change = 0;
  for (const Step& s : steps) {
    const int before = box.next_picture;
    box_frame(s.t, 0.0f);
    const bool changed = s.t - last_change > 0.3f;
    if (changed) last_change = s.t;
    EXPECT_EQ(box.flip_time, last_change) << "t " << s.t;
    EXPECT_EQ(box.next_picture, changed ? 1 - before : before) << "t " << s.t;
    const float left = static_cast<float>(s.picture) * 64.0f * 0.0052083335f;
    const float right = static_cast<float>(s.picture + 1) * 64.0f * 0.0052083335f;
    EXPECT_EQ(box.tex_coords[0][0], left) << "t " << s.t;
    EXPECT_EQ(box.tex_coords[3][0], left) << "t " << s.t;
    EXPECT_EQ(box.tex_coords[1][0], right) << "t " << s.t;
    EXPECT_EQ(box.tex_coords[2][0], right) << "t " << s.t;
    // Nothing else in the table ever changes.
    for (int v = 0; v < 24; ++v)
      for (int c = 0; c < 2; ++c)
        if (v >= 4 || c == 1) {
          EXPECT_EQ(box.tex_coords[v][c], initial[v][c]) << v << "," << c;
        }
    if (s.front_visible) expect_face(grab(), BOX_QUADRANTS[s.picture], "front");
  }
}

TEST(Box, BackFaceShowsTheThirdPictureWithSRunningFromOneAtTheLeft) {
  ASSERT_TRUE(open_effects_rig());
  start_box(9.0f);
  box_frame(11.0f, 0.0f);  // 1980 degrees: the back faces the viewer
  // s = 1 (the picture's right edge) is at the viewer's left.
  const uint32_t want[4] = {BOX_QUADRANTS[2][1], BOX_QUADRANTS[2][0], BOX_QUADRANTS[2][3],
                            BOX_QUADRANTS[2][2]};
  expect_face(grab(), want, "back");
}

// The side faces repeat one coordinate and show the colour sampled there; with linear
// filtering and GL_CLAMP, a sample on the picture's edge takes half its weight from the
// (black) border on each edge it sits on.
TEST(Box, SideFacesShowTheColourSampledAtTheirCoordinate) {
  ASSERT_TRUE(open_effects_rig());
  start_box(9.0f);
  struct Case {
    const char* face;
    float t;
    uint32_t want;
  };
  const Case cases[] = {
      // (0, 1): the top-left texel, a corner: a quarter of it.
      {"left", 10.5f, scale(BOX_QUADRANTS[0][0], 0.25f)},
      // (1/3, 1): on the top edge between columns 63 and 64, a quarter of each.
      // (Each quarter is at most 64 a channel, so the packed sum cannot carry.)
      {"right", 11.5f, scale(BOX_QUADRANTS[0][1], 0.25f) + scale(BOX_QUADRANTS[1][0], 0.25f)},
  };
  for (const Case& c : cases) {
    box_frame(c.t, 0.5f);
    const Rgba* frame = grab();
    EXPECT_TRUE(region_is(frame, 100, 150, 114, 330, c.want))
        << c.face << ": got " << std::hex << rgb_of(frame[240 * 640 + 106]) << " want "
        << c.want;
  }
}

TEST(Box, StandsCentredAbout128PixelsFromTheLeftEdge) {
  ASSERT_TRUE(open_effects_rig());
  start_box(9.0f);
  box_frame(10.0f, 0.5f);
  const Rgba* frame = grab();
  int left = 640, right = -1, top = 480, bottom = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (!near_rgb(frame[y * 640 + x], 0x808080, 1)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // The front face at z -6.9 spans x 34 to 216 and y 110 to 370; the right side face, seen
  // edge-on from the centre of the frame, adds a sliver of 3 pixels.
  EXPECT_NEAR(left, 34, 2);
  EXPECT_NEAR(right, 219, 2);
  EXPECT_NEAR(top, 110, 2);
  EXPECT_NEAR(bottom, 369, 2);
  EXPECT_NEAR((left + 216) / 2.0, 125, 2);
}

TEST(Box, LeavesBlendingTexturingAndArraysOffTheColourWhiteAndTheMatrixAsItWas) {
  ASSERT_TRUE(open_effects_rig());
  start_box(9.0f);
  box_frame(10.2f, 0.0f);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  for (float c : colour) EXPECT_EQ(c, 1.0f);
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Box, WithoutItsTextureDrawsNothing) {
  ASSERT_TRUE(open_effects_rig({.box = true}));
  ASSERT_EQ(cube_texture, nullptr);
  start_box(9.0f);
  for (float t : {10.0f, 10.5f, 11.0f}) {
    box_frame(t, 0.5f);
    EXPECT_TRUE(region_is(grab(), 0, 0, 640, 480, 0x808080, 1)) << "t " << t;
  }
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

}  // namespace
