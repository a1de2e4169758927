#pragma once
// The scene timeline: the song position starts the scenes, and draw_frame composes
// every frame from them.
//   scene time: seconds since glfwInit, single precision, read once per frame

// Draws the whole frame. Main thread, OpenGL context current.
void draw_frame();
