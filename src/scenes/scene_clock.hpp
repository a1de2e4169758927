#pragma once
// The scene clock, the one time that every scene animates on.
//   scene time: seconds since glfwInit, single precision, read once at the top of a frame
// compose_frame (timeline.cpp) sets it from the frame's inputs, which draw_frame reads from
// the clock; each scene records the scene time at which it started and measures its
// animation from there.

extern float scene_time;
