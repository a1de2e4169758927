#pragma once
// Tile strips swaying along the top and bottom edges under a white veil that fades away,
// and the banner that slides in from the right and rests in the bottom-right corner.

extern unsigned int strip_lists[2];  // display-list names, 0 until built
extern bool strips_started;          // set with strips_start on entering state 1
extern float strips_start;
extern float strips_alpha;           // fade-in level; the veil's alpha is 1 - strips_alpha
extern bool banner_started;          // set with banner_sliding and banner_start on state 3
extern bool banner_sliding;
extern float banner_start;

// Builds the two strip display lists on first use; index 0 or 1 draws that list,
// any other index nothing.
void draw_strip(int index);
// The strips and the veil, in the 2D pass (identity modelview, colour white).
void strips_step();
// The banner, in the 2D pass after the strips.
void banner_step();
