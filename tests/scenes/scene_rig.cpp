#include "scene_rig.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "embedded.hpp"
#include "gfx/texture.hpp"
#include "music/audio_offline.hpp"
#include "music/module.hpp"
#include "scene_reset.hpp"
#include "scenes/strips.hpp"
#include "scenes/timeline.hpp"

// Order table of the published player: position n names pattern n, so a test reads back
// which pattern the snapshot paired with the position.
static uint8_t order_table[ORDER_TABLE_SIZE];
static Rgba frame_pixels[FRAME_PIXELS];
static bool rig_ready = false;

bool open_scene_rig() {
  if (rig_ready) return open_test_context();
  if (!open_test_context()) return false;
  if (!load_textures()) return false;  // the program's own start-up loads
  draw_strip(BUILD_STRIP_LISTS);
  for (int n = 0; n < ORDER_TABLE_SIZE; ++n) order_table[n] = static_cast<uint8_t>(n);
  rig_ready = true;
  return true;
}

void reset_scenes() {
  reset_scene_variables();

  offline_stream_open = true;
  offline_stream_uncorked = false;

  module_player.position = 0;
  module_player.row = 0;
  module_player.song_length = ORDER_TABLE_SIZE;
  module_player.order_table = order_table;
  active_player.store(&module_player, std::memory_order_release);
}

void set_song_order(int32_t order) { module_player.position = order; }

void frame_at(double seconds) {
  glfwSetTime(seconds);
  draw_frame();
}

const Rgba* grab_frame() {
  read_frame(frame_pixels);
  return frame_pixels;
}

int count_dark(const Rgba* frame, int x0, int y0, int x1, int y1, int level) {
  int count = 0;
  for (int y = y0 < 0 ? 0 : y0; y < y1 && y < 480; ++y)
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < 640; ++x) {
      const Rgba& p = frame[y * 640 + x];
      if (p.r <= level && p.g <= level && p.b <= level) ++count;
    }
  return count;
}

bool frame_is_uniform(const Rgba* frame, uint8_t level) {
  for (int i = 0; i < FRAME_PIXELS; ++i)
    if (frame[i].r != level || frame[i].g != level || frame[i].b != level) return false;
  return true;
}
