// The committed images as start-up loads them: sizes, components, opacity, and the font's
// cells for "A" and space as a viewer sees them drawn.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <vector>
#include "embedded.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "gl_context.hpp"
#include "pixel_checks.hpp"

namespace {

Rgba frame[640 * 480];

void load_all() { ASSERT_TRUE(load_textures()); }

// A texture's level 0 as RGBA, rows bottom first, as it is stored.
std::vector<unsigned char> rgba_texels(const TextureInfo* t) {
  std::vector<unsigned char> out(static_cast<size_t>(t->width) * t->height * 4);
  glBindTexture(GL_TEXTURE_2D, t->gl_name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

// Texel (x, y) counted from the picture's top-left corner.
const unsigned char* texel(const std::vector<unsigned char>& texels, const TextureInfo* t, int x,
                           int y) {
  return &texels[(static_cast<size_t>(t->height - 1 - y) * t->width + x) * 4];
}

TEST(Images, AllFiveLoadWithTheirSizesAndComponents) {
  ASSERT_TRUE(open_test_context());
  load_all();
  struct Case {
    const char* name;
    const TextureInfo* t;
    int width, height, components;
  };
  const Case cases[] = {{"banner", banner_texture, 64, 16, 3},
                        {"cube", cube_texture, 192, 96, 3},
                        {"tile a", strip_tile_a, 16, 16, 4},
                        {"tile b", strip_tile_b, 16, 16, 4},
                        {"font", font_texture, 256, 128, 4}};
  for (const Case& c : cases) {
    ASSERT_NE(c.t, nullptr) << c.name;
    EXPECT_EQ(c.t->width, c.width) << c.name;
    EXPECT_EQ(c.t->height, c.height) << c.name;
    EXPECT_EQ(c.t->components, c.components) << c.name;
  }
  // Five distinct names.
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) EXPECT_NE(cases[i].t->gl_name, cases[j].t->gl_name);
}

TEST(Images, BannerIsOpaqueEverywhere) {
  ASSERT_TRUE(open_test_context());
  load_all();
  ASSERT_NE(banner_texture, nullptr);
  const std::vector<unsigned char> texels = rgba_texels(banner_texture);
  for (size_t i = 3; i < texels.size(); i += 4) ASSERT_EQ(texels[i], 255) << "texel " << i / 4;
}

TEST(Images, FontCellsHoldOpaqueWhiteGlyphsOnTransparencyAndSpaceIsEmpty) {
  ASSERT_TRUE(open_test_context());
  load_all();
  ASSERT_NE(font_texture, nullptr);
  const std::vector<unsigned char> texels = rgba_texels(font_texture);
  for (int code = 0; code < 256; ++code) {
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const unsigned char* p =
            texel(texels, font_texture, (code & 31) * 8 + x, (code >> 5) * 16 + y);
        const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
        ASSERT_TRUE(white || p[3] == 0) << "code " << code << " at " << x << "," << y;
        opaque += white;
      }
    if (code > 32 && code < 127)
      EXPECT_GT(opaque, 0) << "glyph " << code << " is empty";
    else
      EXPECT_EQ(opaque, 0) << "cell " << code << " should be empty";
  }
}

// "A" drawn where it belongs, texel for texel, and space drawn as nothing at all.
TEST(Images, GlyphOfADrawnAtItsPlaceAndSpaceInvisible) {
  ASSERT_TRUE(open_test_context());
  load_all();
  ASSERT_NE(font_texture, nullptr);
  const std::vector<unsigned char> texels = rgba_texels(font_texture);
  set_projection_2d(640, 480);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  draw_glyph(65, 40.0f, 60.0f, 1.0f);  // scale 1: one pixel a texel
  draw_glyph(32, 80.0f, 60.0f, 1.25f);
  read_frame(frame);
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool opaque = texel(texels, font_texture, 8 + x, 32 + y)[3] == 255;
      EXPECT_TRUE(near_rgb(frame[(60 + y) * 640 + 40 + x], opaque ? 0xFFFFFF : 0x000000))
          << "glyph pixel " << x << "," << y;
      lit += opaque;
    }
  EXPECT_GT(lit, 10);
  EXPECT_EQ(count_unlike(frame, 0, 0, 640, 60, 0), 0);
  EXPECT_EQ(count_unlike(frame, 0, 76, 640, 480, 0), 0);
  EXPECT_EQ(count_unlike(frame, 48, 60, 640, 76, 0), 0);  // space included
  // Upright: the apex (the glyph's top row) lies between the two legs (its bottom row).
  int top_row = 16, bottom_row = -1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      if (texel(texels, font_texture, 8 + x, 32 + y)[3] == 255) {
        if (y < top_row) top_row = y;
        bottom_row = y;
      }
  ASSERT_LT(top_row, bottom_row);
  int top_min = 8, top_max = -1, bottom_min = 8, bottom_max = -1;
  for (int x = 0; x < 8; ++x) {
    if (texel(texels, font_texture, 8 + x, 32 + top_row)[3] == 255) {
      if (x < top_min) top_min = x;
      top_max = x;
    }
    if (texel(texels, font_texture, 8 + x, 32 + bottom_row)[3] == 255) {
      if (x < bottom_min) bottom_min = x;
      bottom_max = x;
    }
  }
  EXPECT_GT(top_min, bottom_min) << "the apex of A should be at the top";
  EXPECT_LT(top_max, bottom_max) << "the apex of A should be at the top";
}

}  // namespace
