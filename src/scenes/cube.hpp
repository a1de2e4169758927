#pragma once
// The textured box that fades in on the left and turns half a turn per second.

extern bool cube_started;  // set with cube_start by start_cube
extern float cube_start;
extern float cube_alpha;         // fade-in level, the alpha of the drawing colour
extern unsigned char cube_frame;  // front picture the next change puts up (0 or 1)
extern float cube_flip_time;     // scene time of the last front-picture change
// (s, t) of the 24 vertices; a picture change rewrites the s of the front face's four.
extern float cube_tex_coords[24][2];

// Starts the box at scene time now: the timeline's entry action for state 2.
void start_cube(float now);
// The box, in the 3D pass (culling and depth test on, modelview pushed).
void cube_step();
