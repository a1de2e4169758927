#pragma once
// Tile strips, their white veil, and the sliding banner.

// Builds the two strip display lists on first use; index 0 or 1 draws that list,
// any other index nothing.
void draw_strip(int index);
