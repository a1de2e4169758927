#pragma once
// The scene timeline: the song position starts the scenes, and draw_frame composes
// every frame from them.
//   frame: the picture drawn once per refresh of the window
//   frame inputs: what a frame is drawn from, read once at its top (FrameInputs)
//   cue: a change of the song's order position that moves the scene state
//   entry actions: what a scene state starts, run on the frame after the cue
#include "music/module.hpp"
#include "scenes/scene_clock.hpp"

// The timeline's record: the song position it acts on, the scene state and the background.
struct TimelineState {
  SongPosition song_position;  // the last snapshot taken from the replayer
  int previous_order;          // order position of the snapshot before it
  int scene_state;             // 0 to 4
  int entered_state;           // the state whose entry actions ran last; -1 at start
  bool background_fading;
  float background_start;      // scene time at which the fade began
  float background_level;      // grey level of the clear colour, 0 black to 1 white
};
extern TimelineState timeline;

// What one frame is drawn from, read once at its top.
struct FrameInputs {
  float scene_time;             // seconds since glfwInit, single precision
  bool stream_playing;          // the stream was playing as the frame began
  bool player_published;        // a player is published: the first scene may start the music
  SongPosition song_position;   // the player's position; taken only while the stream plays
  int32_t framebuffer_width;    // pixels of the drawable, 640 x 480 but for full screen
  int32_t framebuffer_height;   // on a screen without that mode
};

// Draws the whole frame: reads the clock, the stream, the player's song position and the
// framebuffer size, and composes the frame from them. Main thread, OpenGL context current.
void draw_frame();
// What draw_frame reads at the top of a frame: the clock, the stream's flag, the published
// player's song position and the current context's framebuffer size.
FrameInputs read_frame_inputs();
// Composes one frame from its inputs alone, as draw_frame does; the capture tool and the
// scene tests hand it the inputs they want. Its one act beyond the scenes' records and the
// picture is state 0's entry action, which uncorks the stream. Main thread, OpenGL context
// current.
void compose_frame(const FrameInputs& inputs);
// The frame's two passes, as compose_frame draws them after the clear, each scene only if
// started. The 3D pass: the box, with culling and the depth test on for it alone.
void draw_3d_pass();
// The 2D pass in pixels over it: the text page in black, then the strips, their veil and
// the banner in white.
void draw_2d_pass();
// Every scene's record and the timeline's back at their start values, as the program
// starts with them; the strip lists and the textures stay.
void reset_scenes_to_start();
