#pragma once
// The textured box that fades in on the left and turns half a turn per second.
//   front picture: the image on the box's front face, one of two that take turns
//   box record: every variable of the box, the one place its state lives

struct BoxScene {
  bool started;                 // set with start by start_box
  float start;                  // scene time at which the box started
  float alpha;                  // fade-in level, the alpha of the drawing colour
  unsigned char next_picture;   // front picture the next change puts up (0 or 1)
  float flip_time;              // scene time of the last front-picture change
  // (s, t) of the 24 vertices; a picture change rewrites the s of the front face's four.
  float tex_coords[24][2];
};
extern BoxScene box;

// Starts the box at scene time now: the timeline's entry action for state 2.
void start_box(float now);
// Puts the box record back at its start values, the ones the program starts with.
void reset_box();
// The box, in the 3D pass (culling and depth test on, modelview pushed).
void box_step();
