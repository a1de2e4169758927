#pragma once
// A real OpenGL context for tests: a hidden 640 x 480 GLFW window on the X server that
// DISPLAY names (the test command starts one), with the same hints as the program's window.
#include <cstdint>
#include <vector>
#include <GLFW/glfw3.h>

struct Rgba {
  uint8_t r, g, b, a;
};

// Opens the context once per process and makes it current. False when there is no display
// or no context: callers fail the test then, they do not skip it.
bool open_test_context();
GLFWwindow* test_window();
// open_test_context as start-up's window step (init_graphics): the test window, null
// when there is no context.
GLFWwindow* test_context_window();
// Reads the back buffer at (x, y) in 2D-pass coordinates: origin top left, y downwards.
Rgba read_pixel(int x, int y);
// Reads the whole 640 x 480 back buffer, rows top first, into out (640 * 480 entries).
void read_frame(Rgba* out);
// Resizes the hidden test window, waits until its framebuffer has the new size and swaps
// once so that the renderer's buffers follow; false when the size never arrives.
bool resize_test_window(int width, int height);
// Reads the whole width x height back buffer, rows top first.
std::vector<Rgba> read_framebuffer(int width, int height);
