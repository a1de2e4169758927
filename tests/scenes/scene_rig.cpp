#include "scene_rig.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "embedded.hpp"
#include "frame/graphics_startup.hpp"
#include "music/audio_offline.hpp"
#include "music/audio_output.hpp"
#include "music/module.hpp"
#include "scenes/timeline.hpp"

// The rig's player: position n of its order table names pattern n, so a test reads back
// which pattern the snapshot paired with the position. Only its song position is used,
// read as the program reads the published player's.
static uint8_t order_table[ORDER_TABLE_SIZE];
static ModulePlayer rig_player;
static Rgba frame_pixels[FRAME_PIXELS];
static bool rig_ready = false;

bool open_scene_rig() {
  if (rig_ready) return open_test_context();
  // The program's own start-up, on the test context.
  if (init_graphics(test_context_window) != GraphicsStart::READY) return false;
  for (int n = 0; n < ORDER_TABLE_SIZE; ++n) order_table[n] = static_cast<uint8_t>(n);
  rig_ready = true;
  return true;
}

void reset_scenes() {
  reset_scenes_to_start();

  offline_stream_open = true;
  offline_stream_uncorked = false;

  rig_player.position = 0;
  rig_player.row = 0;
  rig_player.song_length = ORDER_TABLE_SIZE;
  rig_player.order_table = order_table;
}

void set_song_order(int32_t order) { rig_player.position = order; }

void frame_at(double seconds) {
  FrameInputs inputs = {};
  inputs.scene_time = static_cast<float>(seconds);
  inputs.stream_playing = stream_is_playing();
  inputs.player_published = true;
  inputs.song_position = read_song_position(rig_player);
  glfwGetFramebufferSize(test_window(), &inputs.framebuffer_width, &inputs.framebuffer_height);
  compose_frame(inputs);
}

void played_frame_at(double seconds) {
  FrameInputs inputs = read_frame_inputs();
  inputs.scene_time = static_cast<float>(seconds);
  compose_frame(inputs);
}

const Rgba* grab_frame() {
  read_frame(frame_pixels);
  return frame_pixels;
}
