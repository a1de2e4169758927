#pragma once
// Shared set-up for the timeline and page tests: the test context with the program's five
// textures and strip display lists, every scene variable back at its start value, and a
// player whose song position a test moves; the frames are composed from inputs the rig
// hands over.
//   cue: a change of the song's order position that the timeline may act on
#include <cstdint>
#include "gl_context.hpp"
#include "pixel_checks.hpp"

constexpr int FRAME_PIXELS = 640 * 480;

// Opens the test context and makes the five textures and the strip lists once per process,
// with the loads of the program's start-up. False without a display or without a font.
bool open_scene_rig();
// Every timeline, page, box, strip and banner variable back at its start value; the
// stand-in stream present and corked; the rig's player at order position 0 with an order
// table that names pattern n at position n.
void reset_scenes();
// Moves the rig's player to an order position, as the replayer would.
void set_song_order(int32_t order);
// Composes one frame at scene time seconds, with the stand-in stream's flag, the rig's
// player's song position and the test window's framebuffer size as its inputs.
void frame_at(double seconds);
// Composes one frame at scene time seconds from what draw_frame itself reads: the published
// player, the stand-in stream and the current framebuffer.
void played_frame_at(double seconds);
// The frame just drawn (the back buffer), rows top first.
const Rgba* grab_frame();
