// The texture loader against small BMP files built here: formats, unpack alignment, row
// order, parameters, and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <GL/gl.h>
#include "bmp_fixture.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "gl_context.hpp"
#include "pixel_checks.hpp"

namespace {

// 3 x 2, every pixel different; 9-byte rows are not a multiple of 4.
const uint32_t RGB_3X2[6] = {0xFF0000, 0x00FF00, 0x0000FF,   // top row
                             0x0A141E, 0x28323C, 0x46505A};  // bottom row

GLint tex_parameter(GLenum name) {
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Frees a record that a test made. The program keeps its records for the whole run; a test
// that drops one would leave a leak for the leak checker of a sanitized build.
void give_back(TextureInfo* texture) { std::free(texture); }

// The bound texture's level 0, as tightly packed rows of the given format.
std::vector<unsigned char> texels(GLenum format, int count) {
  std::vector<unsigned char> out(static_cast<size_t>(count) * (format == GL_RGB ? 3 : 4));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
  return out;
}

// Takes one texture name and returns it: names are handed out in rising order, so two
// probes around a call tell whether the call took a name of its own.
GLuint probe_texture_name() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

TEST(LoadTexture, RgbUploadsPackedRowsWithAlignmentOneBottomRowFirst) {
  ASSERT_TRUE(open_test_context());
  const Bytes bmp = make_bmp_rgb24(3, 2, RGB_3X2);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  TextureInfo* t = load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGB,
                                GL_LINEAR, GL_NEAREST, GL_CLAMP, GL_REPEAT);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 3);
  EXPECT_EQ(t->height, 2);
  EXPECT_EQ(t->components, 3);
  EXPECT_NE(t->gl_name, 0u);
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
  EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), t->gl_name);
  EXPECT_EQ(tex_parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(tex_parameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(tex_parameter(GL_TEXTURE_WRAP_S), GL_CLAMP);
  EXPECT_EQ(tex_parameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
  GLint internal = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  EXPECT_EQ(internal, GL_RGB);

  const std::vector<unsigned char> got = texels(GL_RGB, 6);
  for (int i = 0; i < 6; ++i) {
    const uint32_t want = RGB_3X2[i < 3 ? i + 3 : i - 3];  // texture row 0 = bottom row
    EXPECT_EQ(got[i * 3 + 0], (want >> 16) & 255) << "texel " << i;
    EXPECT_EQ(got[i * 3 + 1], (want >> 8) & 255) << "texel " << i;
    EXPECT_EQ(got[i * 3 + 2], want & 255) << "texel " << i;
  }
  give_back(t);
}

TEST(LoadTexture, Rgba1555WidensChannelsTurnsAlphaBitIntoOpacityAlignmentFour) {
  ASSERT_TRUE(open_test_context());
  const uint16_t pixels[4] = {
      pixel_1555(31, 0, 0, true), pixel_1555(0, 31, 0, false),   // top row
      pixel_1555(0, 0, 31, true), pixel_1555(31, 31, 31, true),  // bottom row
  };
  const Bytes bmp = make_bmp_1555(2, 2, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  TextureInfo* t = load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGBA,
                                GL_NEAREST, GL_LINEAR, GL_REPEAT, GL_CLAMP);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->components, 4);
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 4);
  EXPECT_EQ(tex_parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(tex_parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  GLint internal = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  EXPECT_EQ(internal, GL_RGBA);
  const std::vector<unsigned char> got = texels(GL_RGBA, 4);
  const unsigned char want[16] = {0, 0, 255, 255,   255, 255, 255, 255,
                                  255, 0, 0, 255,   0, 255, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], want[i]) << "byte " << i;
  give_back(t);
}

TEST(LoadTexture, PaletteImageAskedForFourComponentsIsOpaqueEverywhere) {
  ASSERT_TRUE(open_test_context());
  uint8_t index[40 * 3];
  for (int i = 0; i < 40 * 3; ++i) index[i] = static_cast<uint8_t>((i / 3) % 2);
  const Bytes bmp = make_bmp_1bit(40, 3, 0x000000, 0xFFFFFF, index);
  TextureInfo* t = load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGBA,
                                GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 40);
  EXPECT_EQ(t->height, 3);
  EXPECT_EQ(t->components, 3);
  const std::vector<unsigned char> got = texels(GL_RGBA, 120);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 40; ++x) {
      const unsigned char* p = &got[(y * 40 + x) * 4];
      const unsigned char level = index[(2 - y) * 40 + x] ? 255 : 0;
      EXPECT_EQ(p[0], level);
      EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
    }
  give_back(t);
}

// Texture coordinate (0, 1) is the picture's top-left pixel and (0, 0) its bottom-left,
// as a viewer sees it: one quad drawn with each constant coordinate.
TEST(LoadTexture, CoordinateZeroOneIsTopLeftPixelZeroZeroBottomLeft) {
  ASSERT_TRUE(open_test_context());
  const Bytes bmp = make_bmp_rgb24(3, 2, RGB_3X2);
  TextureInfo* t = load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGB,
                                GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP);
  ASSERT_NE(t, nullptr);
  struct Case {
    float s, t;
    uint32_t rgb;
  };
  const Case cases[] = {{0, 1, RGB_3X2[0]}, {0, 0, RGB_3X2[3]}, {0.99f, 1, RGB_3X2[2]},
                        {0.99f, 0, RGB_3X2[5]}};
  for (const Case& c : cases) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    set_projection_2d(640, 480);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->gl_name);
    glBegin(GL_QUADS);
    glTexCoord2f(c.s, c.t);
    glVertex2f(10, 10);
    glVertex2f(30, 10);
    glVertex2f(30, 30);
    glVertex2f(10, 30);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    EXPECT_TRUE(pixel_at_is(20, 20, c.rgb)) << "s " << c.s << " t " << c.t;
  }
  give_back(t);
}

TEST(LoadTexture, LeavesTheEnableStateOfTexturingAlone) {
  ASSERT_TRUE(open_test_context());
  const Bytes bmp = make_bmp_rgb24(3, 2, RGB_3X2);
  for (bool enabled : {true, false}) {
    if (enabled) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
    TextureInfo* t = load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), GL_RGBA,
                                  GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, enabled);
    give_back(t);
  }
  glDisable(GL_TEXTURE_2D);
}

TEST(LoadTexture, BadDataYieldsNullAndAllocatesNoTextureName) {
  ASSERT_TRUE(open_test_context());
  const Bytes good = make_bmp_rgb24(3, 2, RGB_3X2);
  Bytes wrong_signature = good;
  wrong_signature[0] = 'X';
  const Bytes truncated(good.begin(), good.begin() + 30);
  // A valid picture in another format the decoder library knows: still no BMP.
  const char pnm_text[] = "P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00";
  const Bytes pnm(pnm_text, pnm_text + sizeof pnm_text - 1);
  const Bytes just_signature = {'B', 'M'};
  struct Case {
    const char* name;
    const Bytes* bytes;
  };
  const Case cases[] = {{"not BM", &wrong_signature}, {"truncated", &truncated},
                        {"PNM picture", &pnm}, {"signature only", &just_signature}};
  for (const Case& c : cases) {
    for (GLenum format : {GL_RGB, GL_RGBA}) {
      const GLuint before = probe_texture_name();
      EXPECT_EQ(load_texture(c.bytes->data(), static_cast<int32_t>(c.bytes->size()), format,
                             GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP),
                nullptr)
          << c.name;
      EXPECT_EQ(probe_texture_name(), before + 1) << c.name << ": a texture name was taken";
    }
  }
  // The good file loads and takes the next name: the probes above do see a load's name.
  const GLuint before = probe_texture_name();
  TextureInfo* t = load_texture(good.data(), static_cast<int32_t>(good.size()), GL_RGB,
                                GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->gl_name, before + 1);
  give_back(t);
}

}  // namespace
