#pragma once
// The banner: the 64 x 16 picture at twice its size, sliding in from beyond the right edge
// along a cosine and resting in the bottom-right corner.

// The banner's record, every variable of the scene.
struct BannerScene {
  bool started;  // set with sliding and start by start_banner
  bool sliding;  // false once it has come to rest
  float start;   // scene time at which the slide began
};
extern BannerScene banner;

// Starts the slide at scene time now: the timeline's entry action for state 3.
void start_banner(float now);
// Puts the banner's record back at its start values, the ones the program starts with.
void reset_banner();
// The banner, in the 2D pass after the strips.
void banner_step();
