#include "effects_rig.hpp"

#include <GL/gl.h>
#include <cstdlib>
#include <vector>
#include "bmp_fixture.hpp"
#include "frame/graphics_startup.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "scenes/banner.hpp"
#include "scenes/box.hpp"
#include "scenes/scene_clock.hpp"
#include "scenes/strips.hpp"
#include "scenes/timeline.hpp"

const uint32_t BOX_QUADRANTS[3][4] = {
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},  // front picture 0
    {0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x808080},  // front picture 1
    {0xFF8000, 0x8000FF, 0x00FF80, 0x804000},  // back picture
};

int banner_index(int x, int y) {
  // A block in the top-left corner, a diagonal hatch elsewhere: neither symmetric nor
  // the same upside down.
  if (x < 12 && y < 5) return 1;
  // The hatch moves two columns left per row: row 5 has ones at x 4, 11, 18 and row 6 at x 2, 9,
  // 16.
  return (x + 2 * y) % 7 == 0 ? 1 : 0;
}

static Rgba frame_pixels[640 * 480];

static uint16_t to_1555(uint32_t rgb, bool opaque) {
  // Each shift keeps the top five bits of its channel, so 0xFF becomes 31.
  return pixel_1555(static_cast<int>((rgb >> 19) & 31), static_cast<int>((rgb >> 11) & 31),
                    static_cast<int>((rgb >> 3) & 31), opaque);
}

static TextureInfo* load(const Bytes& bmp, GLenum format, GLint filter, GLint wrap) {
  return load_texture(bmp.data(), static_cast<int32_t>(bmp.size()), format, filter, filter,
                      wrap, wrap);
}

// Gives back a texture of an earlier test, so that a test that leaves one out finds none.
static void drop(TextureInfo*& texture) {
  if (!texture) return;
  // The GL name is read from the record, so the texture goes before the record is freed.
  glDeleteTextures(1, &texture->gl_name);
  std::free(texture);
  texture = nullptr;
}

// The textures the rig's next start-up leaves out.
static Missing rig_missing;

// The rig's texture step of start-up: the earlier test's textures and strip lists given
// back, then the rig's own pictures loaded (all but the missing ones) with the formats,
// filters and wrap modes of the program's loads. The rig draws no text, so it makes no
// font and never fails.
static bool make_rig_textures() {
  const Missing& missing = rig_missing;
  drop(banner_texture);
  drop(cube_texture);
  drop(strip_tile_a);
  drop(strip_tile_b);
  for (unsigned int& list : strip_lists) {
    if (list != 0) glDeleteLists(list, 1);
    list = 0;
  }

  std::vector<uint32_t> box_picture(192 * 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 192; ++x)
      box_picture[y * 192 + x] = BOX_QUADRANTS[x / 64][(y >= 48 ? 2 : 0) + ((x % 64) >= 32 ? 1 : 0)];
  std::vector<uint16_t> tile_a(256), tile_b(256);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      tile_a[y * 16 + x] = y < 8 ? 0 : to_1555(x < 8 ? TILE_A_LEFT : TILE_A_RIGHT, true);
      tile_b[y * 16 + x] = y >= 8 ? 0 : to_1555(x < 8 ? TILE_B_LEFT : TILE_B_RIGHT, true);
    }
  std::vector<uint8_t> banner_picture(64 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) banner_picture[y * 64 + x] = static_cast<uint8_t>(banner_index(x, y));

  // The loads of start-up, with their formats, filters and wrap modes.
  if (!missing.banner)
    banner_texture = load(make_bmp_1bit(64, 16, BANNER_COLOUR_0, BANNER_COLOUR_1, banner_picture.data()),
                          GL_RGBA, GL_NEAREST, GL_CLAMP);
  if (!missing.box) cube_texture = load(make_bmp_rgb24(192, 96, box_picture.data()), GL_RGB, GL_LINEAR,
                                         GL_CLAMP);
  if (!missing.tile_a)
    strip_tile_a = load(make_bmp_1555(16, 16, tile_a.data()), GL_RGBA, GL_NEAREST, GL_REPEAT);
  if (!missing.tile_b)
    strip_tile_b = load(make_bmp_1555(16, 16, tile_b.data()), GL_RGBA, GL_NEAREST, GL_REPEAT);
  return true;
}

bool open_effects_rig(Missing missing) {
  reset_scenes_to_start();
  rig_missing = missing;
  // The program's own start-up, on the test context and with the rig's textures.
  if (init_graphics(test_context_window, make_rig_textures) != GraphicsStart::READY)
    return false;

  const uint32_t decoy_pixels[4] = {0x123456, 0x123456, 0x123456, 0x123456};
  // Only the texture name is wanted; the record goes back at once.
  std::free(load(make_bmp_rgb24(2, 2, decoy_pixels), GL_RGB, GL_NEAREST, GL_REPEAT));
  return true;
}

static void clear_rgb(uint32_t rgb) {
  glClearColor(static_cast<float>((rgb >> 16) & 255) / 255.0f,
               static_cast<float>((rgb >> 8) & 255) / 255.0f,
               static_cast<float>(rgb & 255) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void box_frame(float t, float bg) {
  scene_time = t;
  clear_picture(bg, FRAME_WIDTH, FRAME_HEIGHT);
  draw_3d_pass();
}

void flat_frame(float t, uint32_t background) {
  scene_time = t;
  clear_rgb(background);
  draw_2d_pass();
}

const Rgba* grab() {
  // Every call overwrites the same buffer, so a pointer kept from an earlier call shows the newest
  // frame.
  read_frame(frame_pixels);
  return frame_pixels;
}
