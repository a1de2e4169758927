#pragma once
// The banner: the 64 x 16 picture at twice its size, sliding in from beyond the right edge
// along a cosine and resting in the bottom-right corner.

extern bool banner_started;  // set with banner_sliding and banner_start by start_banner
extern bool banner_sliding;  // false once it has come to rest
extern float banner_start;

// Starts the slide at scene time now: the timeline's entry action for state 3.
void start_banner(float now);
// The banner, in the 2D pass after the strips.
void banner_step();
