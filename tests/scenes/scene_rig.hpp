#pragma once
// Shared set-up for the timeline and page tests: the test context with the program's five
// textures and strip display lists, every scene variable back at its start value, and a
// published player whose song position a test moves.
//   cue: a change of the song's order position that the timeline may act on
#include <cstdint>
#include "gl_context.hpp"

constexpr int FRAME_PIXELS = 640 * 480;

// Opens the test context and makes the five textures and the strip lists once per process,
// with the loads of the program's start-up. False without a display or without a font.
bool open_scene_rig();
// Every timeline, page, box, strip and banner variable back at its start value; the
// stand-in stream present and corked; module_player published at order position 0 with an
// order table that names pattern n at position n.
void reset_scenes();
// Moves the published player to an order position, as the replayer would.
void set_song_order(int32_t order);
// Sets the scene clock and draws one frame.
void frame_at(double seconds);
// The frame just drawn (the back buffer), rows top first.
const Rgba* grab_frame();
// Counts the pixels of the last grabbed frame inside [x0, x1) x [y0, y1) whose red, green
// and blue are all at most level.
int count_dark(const Rgba* frame, int x0, int y0, int x1, int y1, int level);
// True when every pixel of the frame has red, green and blue equal to level.
bool frame_is_uniform(const Rgba* frame, uint8_t level);
