// The committed images as start-up loads them: sizes, components, opacity, the font
// texture against the decoded picture, and the font's cells for "A" and space as a viewer
// sees them drawn.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <vector>
#include <stb_image.h>
#include "embedded.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "gl_context.hpp"
#include "pixel_checks.hpp"

namespace {

Rgba frame[640 * 480];

// The start-up loads, once per process: the program keeps its texture records for the
// whole run, and a second load would only drop the first.
void load_all() {
  static bool loaded = false;
  if (!loaded) {
    ASSERT_TRUE(load_textures());
  }
  loaded = true;
}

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
                        {"box", cube_texture, 192, 96, 3},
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

// The font texture holds the font picture exactly as the decoder reads it, so what the
// asset tests check of its cells (printable glyphs opaque white on transparency, every
// other cell empty, an upright A) holds for the texture too.
TEST(Images, FontTextureHoldsTheDecodedPictureTexelForTexel) {
  ASSERT_TRUE(open_test_context());
  load_all();
  ASSERT_NE(font_texture, nullptr);
  const std::vector<unsigned char> texels = rgba_texels(font_texture);
  int width = 0, height = 0, stored = 0;
  stbi_set_flip_vertically_on_load(1);  // rows bottom first, as the texture stores them
  unsigned char* decoded = stbi_load_from_memory(font_bmp, font_bmp_size, &width, &height,
                                                 &stored, 4);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, texels.size());
  size_t differing = 0;
  for (size_t i = 0; i < texels.size(); ++i) differing += texels[i] != decoded[i];
  stbi_image_free(decoded);
  EXPECT_EQ(differing, 0u);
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
      EXPECT_TRUE(pixel_is(frame[(60 + y) * 640 + 40 + x], 40 + x, 60 + y,
                           opaque ? 0xFFFFFF : 0x000000))
          << "glyph pixel " << x << "," << y;
      lit += opaque;
    }
  EXPECT_GT(lit, 10);
  EXPECT_TRUE(region_is(frame, 0, 0, 640, 60, 0));
  EXPECT_TRUE(region_is(frame, 0, 76, 640, 480, 0));
  EXPECT_TRUE(region_is(frame, 48, 60, 640, 76, 0));  // space included
}

}  // namespace
