#pragma once
// Tile strips swaying along the top and bottom edges under a white veil that fades away.
//   strip list: a display list that draws one strip of 64 tiles in its own units

// The index that names neither strip: draw_strip(BUILD_STRIP_LISTS) only builds the lists,
// as start-up does once the tile textures exist.
constexpr int BUILD_STRIP_LISTS = 10;

extern unsigned int strip_lists[2];  // display-list names, 0 until built
extern bool strips_started;          // set with strips_start by start_strips
extern float strips_start;
extern float strips_alpha;           // fade-in level; the veil's alpha is 1 - strips_alpha

// Builds the two strip display lists on first use; index 0 or 1 draws that list,
// any other index nothing.
void draw_strip(int index);
// Starts the strips and their veil at scene time now: the timeline's entry action for
// state 1.
void start_strips(float now);
// The strips and the veil, in the 2D pass (identity modelview, colour white).
void strips_step();
