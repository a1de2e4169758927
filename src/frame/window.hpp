#pragma once
// The program's one window: 640 x 480 with an OpenGL 1.1 context, windowed and centred
// on the desktop or full screen on the primary monitor, its two keys and its double click
// (a double tap on a touch screen, which XWayland turns into pointer presses).
#include <GLFW/glfw3.h>
#include "gfx/draw.hpp"

constexpr int WINDOW_WIDTH = FRAME_WIDTH;   // screen coordinates, in both modes
constexpr int WINDOW_HEIGHT = FRAME_HEIGHT;
constexpr const char WINDOW_TITLE[] = "Morvanta - Tolvenmere ARM #2";

extern GLFWwindow* main_window;
extern bool fullscreen;  // flipped by F11

// The hints of the program's window: an OpenGL 1.1 context, not resizable. create_window
// sets them; the tests' context is made with them too.
void set_window_hints();
// Makes the window and its context, current on the calling thread; null when it cannot.
// From then on a lost connection to the X server, or a protocol error nobody expects (the
// window destroyed by another client), ends the process at once with status 1, printing
// nothing.
GLFWwindow* create_window();
// Puts the window into the mode that fullscreen names; windowed, centred on the desktop.
void apply_window_mode();
// Flips fullscreen and puts the window into that mode.
void toggle_fullscreen();
// Escape closes the window, F11 toggles full screen; only presses count.
void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods);
// Whether a press of the primary button at `time` (seconds) and (x, y) (screen coordinates)
// completes a double click opened by the press at first_time, (first_x, first_y): within
// `limit` seconds (the desktop's double-click time, create_window reads it; 0.4 s where
// none can be read) and 5 units of it on both axes. first_time < 0: no press opens one.
bool is_double_click(double first_time, double first_x, double first_y, double time,
                     double x, double y, double limit);
// The integer setting named `wanted` in XSETTINGS data of `size` bytes (the
// _XSETTINGS_SETTINGS property); -1 when it is not there or the data is cut short.
long settings_integer(const unsigned char* data, unsigned long size, const char* wanted);
// A double click of the primary button toggles full screen; other buttons, single clicks
// and releases do nothing.
void mouse_button_callback(GLFWwindow* window, int button, int action, int mods);
