#pragma once
// The scene timeline: the song position starts the scenes, and draw_frame composes
// every frame from them.
//   cue: a change of the song's order position that moves the scene state
//   entry actions: what a scene state starts, run on the frame after the cue
#include "music/module.hpp"
#include "scenes/scene_clock.hpp"

extern SongPosition song_position;   // the last snapshot taken from the replayer
extern int previous_order;           // order position of the snapshot before it
extern int scene_state;              // 0 to 4
extern int entered_state;            // the state whose entry actions ran last; -1 at start
extern bool background_fading;
extern float background_start;
extern float background_level;       // grey level of the clear colour, 0 black to 1 white

// Draws the whole frame. Main thread, OpenGL context current.
void draw_frame();
