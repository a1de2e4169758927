#pragma once
// Tile strips swaying along the top and bottom edges under a white veil that fades away.
//   strip list: a display list that draws one strip of 64 tiles in its own units

// The index that names neither strip: draw_strip(BUILD_STRIP_LISTS) only builds the lists,
// as start-up does once the tile textures exist.
constexpr int BUILD_STRIP_LISTS = 10;

extern unsigned int strip_lists[2];  // display-list names, 0 until built

// The strips' record, every variable of the scene.
struct StripScene {
  bool started;  // set with start by start_strips
  float start;   // scene time at which the strips started
  float alpha;   // fade-in level; the veil's alpha is 1 - alpha
};
extern StripScene strips;

// Builds the two strip display lists on first use; index 0 or 1 draws that list,
// any other index nothing.
void draw_strip(int index);
// Starts the strips and their veil at scene time now: the timeline's entry action for
// state 1.
void start_strips(float now);
// Puts the strips' record back at its start values, the ones the program starts with.
void reset_strips();
// The strips and the veil, in the 2D pass (identity modelview, colour white).
void strips_step();
