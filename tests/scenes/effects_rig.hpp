#pragma once
// Set-up for the box, strip and banner tests: the test context with textures made from
// small pictures built here (so every colour a test expects is known), the strip lists
// built as start-up builds them, and the program's own passes of a frame.
#include <cstdint>
#include "gl_context.hpp"

// The box's texture, 192 x 96: three 64 x 96 pictures (front 0, front 1, back), each in
// four single-coloured quadrants. BOX_QUADRANTS[picture][quadrant], quadrants top left,
// top right, bottom left, bottom right.
extern const uint32_t BOX_QUADRANTS[3][4];
// Tiles, 16 x 16: tile a's top half is transparent, its bottom half TILE_A_LEFT in
// columns 0-7 and TILE_A_RIGHT in 8-15; tile b's top half is TILE_B_LEFT / TILE_B_RIGHT
// the same way and its bottom half transparent.
constexpr uint32_t TILE_A_LEFT = 0xFF0000;
constexpr uint32_t TILE_A_RIGHT = 0x00FF00;
constexpr uint32_t TILE_B_LEFT = 0x0000FF;
constexpr uint32_t TILE_B_RIGHT = 0xFFFF00;
// Banner, 64 x 16, two palette colours; banner_index(x, y) is the index at (x, y) from the
// top left.
constexpr uint32_t BANNER_COLOUR_0 = 0xC02020;
constexpr uint32_t BANNER_COLOUR_1 = 0xF0F0F0;
int banner_index(int x, int y);

// Which of the scene textures to leave out (null), as a failed load would.
struct Missing {
  bool box = false, tile_a = false, tile_b = false, banner = false;
};

// Opens the context, puts every scene variable back at its start value, makes the textures (all but the missing ones), builds the strip lists
// with draw_strip(BUILD_STRIP_LISTS), then binds a texture of its own so that a list relying on whatever
// happens to be bound would show the wrong picture. False without a display.
bool open_effects_rig(Missing missing = {});
// The program's 3D pass (the box, if started) at scene time t, after the program's clear to
// the grey level bg.
void box_frame(float t, float bg);
// The program's 2D pass (the strips and the banner, each if started) at scene time t, over
// a background of 0xRRGGBB.
void flat_frame(float t, uint32_t background);
// The frame just drawn, rows top first.
const Rgba* grab();
