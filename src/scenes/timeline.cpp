// The scene timeline: once per frame it reads the clock, the stream, the song position and
// the framebuffer size, starts the scenes that the song has reached, and composes the frame
// from back to front:
// background, box (3D pass), text page, strips, their veil, banner (2D pass).
#include "scenes/timeline.hpp"

#include <cmath>
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "gfx/draw.hpp"
#include "music/audio_output.hpp"
#include "scenes/banner.hpp"
#include "scenes/box.hpp"
#include "scenes/strips.hpp"
#include "scenes/text_pages.hpp"

// ---- constants ---------------------------------------------------------------------------

// The background fade ends on the first frame whose sine passes this level (after about
// 1.37 s); it then snaps to exactly white.
constexpr float BACKGROUND_SNAP = 0.98f;
// The order positions that move the scene state; every other position changes nothing.
constexpr int32_t FIRST_CUE = 1;
constexpr int32_t LAST_CUE = 4;

// Program-wide state (main thread) ---------------------------------------------------------

float scene_time = 0.0f;
static const TimelineState TIMELINE_AT_START = {{0, 0, 0}, 0, 0, -1, false, 0.0f, 0.0f};
TimelineState timeline = TIMELINE_AT_START;

// ---- functions ---------------------------------------------------------------------------

void reset_scenes_to_start() {
  scene_time = 0.0f;
  timeline = TIMELINE_AT_START;
  reset_page();
  reset_box();
  reset_strips();
  reset_banner();
}

// The entry actions of one scene state, run on the frame after the state changed (state 0:
// on the very first frame). Each starts its scene at the current scene time, through the
// entry function that sits beside that scene's record.
static void enter_state(int state, const FrameInputs& inputs) {
  switch (state) {
    case 0:
      timeline.background_fading = true;
      timeline.background_start = scene_time;
      // The first scene starts the music; a stream that is already playing is left alone.
      if (inputs.player_published && !inputs.stream_playing) resume_stream();
      break;
    case 1:
      start_strips(scene_time);
      break;
    case 2:
      start_box(scene_time);
      break;
    case 3:
      start_banner(scene_time);
      show_page(0);
      break;
    case 4:
      show_page(1);
      break;
    default:
      break;
  }
}

FrameInputs read_frame_inputs() {
  FrameInputs inputs = {};
  // Seconds since glfwInit, narrowed once for the whole frame.
  inputs.scene_time = static_cast<float>(glfwGetTime());
  inputs.stream_playing = stream_is_playing();
  const ModulePlayer* player = active_player.load(std::memory_order_acquire);
  inputs.player_published = player != nullptr;
  if (player) inputs.song_position = read_song_position(*player);
  glfwGetFramebufferSize(glfwGetCurrentContext(), &inputs.framebuffer_width,
                         &inputs.framebuffer_height);
  return inputs;
}

void draw_frame() { compose_frame(read_frame_inputs()); }

void compose_frame(const FrameInputs& inputs) {
  // 1. Clock: one scene time for the whole frame.
  scene_time = inputs.scene_time;

  // 2. Snapshot of the song position, only while the music plays: before the stream starts
  // (or without one) the position stays all zero and no cue can fire.
  if (inputs.stream_playing) {
    timeline.previous_order = timeline.song_position.order;
    if (inputs.player_published) timeline.song_position = inputs.song_position;
  }

  // 3. State entry, one frame after the cue that changed the state.
  if (timeline.scene_state != timeline.entered_state) enter_state(timeline.scene_state, inputs);
  timeline.entered_state = timeline.scene_state;

  // 4. Song cue: a change to positions 1 to 4 moves the state, but only until a page shows;
  // from then on the page cycle alone changes what is on screen.
  const int32_t order = timeline.song_position.order;
  if (order != timeline.previous_order && order >= FIRST_CUE && order <= LAST_CUE && !pages.current)
    timeline.scene_state = order;

  // 5. Background: black to white along a sine, snapped to white at its end.
  if (timeline.background_fading) {
    timeline.background_level = std::sin(scene_time - timeline.background_start);
    if (timeline.background_level > BACKGROUND_SNAP) {
      timeline.background_fading = false;
      timeline.background_level = 1.0f;
    }
  }

  // 6. Clear to the background level. The framebuffer is 640 x 480 but for full screen on a
  // screen without that mode; there the frame is drawn scaled to fit, with black bars.
  set_framebuffer_size(inputs.framebuffer_width, inputs.framebuffer_height);
  clear_picture(timeline.background_level, FRAME_WIDTH, FRAME_HEIGHT);

  // 7. 3D pass, then 8. 2D pass over it.
  draw_3d_pass();
  draw_2d_pass();
}

void draw_3d_pass() {
  // The box, culled and depth-tested; both are off again for the passes after it.
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  set_projection_3d(FRAME_WIDTH, FRAME_HEIGHT);
  glPushMatrix();
  if (box.started) box_step();
  glPopMatrix();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
}

void draw_2d_pass() {
  // In pixels, drawn in order over the 3D pass: text in black, then strips, veil and banner
  // in white.
  set_projection_2d(FRAME_WIDTH, FRAME_HEIGHT);
  glPushMatrix();
  glColor3f(0.0f, 0.0f, 0.0f);
  if (pages.current) text_step();
  glColor3f(1.0f, 1.0f, 1.0f);
  if (strips.started) strips_step();
  if (banner.started) banner_step();
  glPopMatrix();
}
