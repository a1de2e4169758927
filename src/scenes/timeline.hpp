#pragma once
// The scene timeline: the song position starts the scenes, and draw_frame composes
// every frame from them.
//   scene time: seconds since glfwInit, single precision, read once per frame
#include "music/module.hpp"

extern float scene_time;
extern SongPosition song_position;   // the last snapshot taken from the replayer
extern int previous_order;           // order position of the snapshot before it
extern int scene_state;              // 0 to 4
extern int entered_state;            // the state whose entry actions ran last; -1 at start
extern bool background_fading;
extern float background_start;
extern float background_level;       // grey level of the clear colour, 0 black to 1 white

// Draws the whole frame. Main thread, OpenGL context current.
void draw_frame();
