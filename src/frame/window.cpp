#include "frame/window.hpp"

#include <X11/Xlib.h>
#include <cmath>
#include <unistd.h>

GLFWwindow* main_window = nullptr;
// The primary monitor and its video mode, looked up once when the window is made; null
// when there is none, or once that monitor has been disconnected.
static GLFWmonitor* primary_monitor = nullptr;
static const GLFWvidmode* desktop_mode = nullptr;
bool fullscreen = false;

// When the primary monitor goes away GLFW releases its handle and its video modes; forget
// both, so that F11 from then on behaves as it does with no monitor at all.
static void monitor_callback(GLFWmonitor* monitor, int event) {
  if (event == GLFW_DISCONNECTED && monitor == primary_monitor) {
    primary_monitor = nullptr;
    desktop_mode = nullptr;
  }
}

// Xlib calls this when the connection to the X server breaks (the server ended or was
// killed). Its own handler prints a line before it ends the process, and a handler that
// returns makes Xlib exit the same way; the program prints nothing on any path, so the
// process ends here, at once, with status 1. No exit handler runs: the libraries' handlers
// would talk to the display that has gone.
static int on_display_lost(Display*) { _exit(1); }

// Xlib calls this for a protocol error that nobody expects (GLFW sets a handler of its own
// around the requests it knows may fail). The one that happens is the window destroyed by
// another client: the next request on it fails. Xlib's own handler prints the error and
// ends the process with status 1; this one ends it the same way, as the display's loss
// does, printing nothing.
static int on_protocol_error(Display*, XErrorEvent*) { _exit(1); }

// Two presses of the primary button count as a double click when the second comes within
// this many seconds of the first and within DOUBLE_CLICK_DISTANCE screen coordinates of it
// on both axes: the common desktop defaults (a longer gap, or a move between the presses,
// as in a drag, is two single clicks).
constexpr double DOUBLE_CLICK_TIME = 0.4;
constexpr double DOUBLE_CLICK_DISTANCE = 5.0;

struct PrimaryPress {
  double time;  // glfwGetTime, seconds
  double x;     // cursor position in the window, screen coordinates
  double y;
};
// The press that may open a double click; time < 0 when there is none, after the second
// press of a double click.
static PrimaryPress first_press = {-1.0, 0.0, 0.0};

void set_window_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
}

GLFWwindow* create_window() {
  XSetIOErrorHandler(on_display_lost);
  XSetErrorHandler(on_protocol_error);
  primary_monitor = glfwGetPrimaryMonitor();
  desktop_mode = primary_monitor ? glfwGetVideoMode(primary_monitor) : nullptr;
  glfwSetMonitorCallback(monitor_callback);

  set_window_hints();
  main_window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE,
                                 fullscreen ? primary_monitor : nullptr, nullptr);
  if (!main_window) return nullptr;
  glfwSetKeyCallback(main_window, key_callback);
  glfwSetMouseButtonCallback(main_window, mouse_button_callback);
  glfwMakeContextCurrent(main_window);
  return main_window;
}

void apply_window_mode() {
  if (fullscreen) {
    glfwSetWindowMonitor(main_window, primary_monitor, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT,
                         GLFW_DONT_CARE);
    return;
  }
  glfwSetWindowMonitor(main_window, nullptr, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT,
                       GLFW_DONT_CARE);
  // Centred on the desktop-sized rectangle at the origin; the monitor's own position on
  // the virtual desktop is not added. Negative on a desktop narrower than the window.
  if (desktop_mode)
    glfwSetWindowPos(main_window, (desktop_mode->width - WINDOW_WIDTH) / 2,
                     (desktop_mode->height - WINDOW_HEIGHT) / 2);
}

void key_callback(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
  if (action != GLFW_PRESS) return;
  if (key == GLFW_KEY_ESCAPE) {
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  } else if (key == GLFW_KEY_F11) {
    toggle_fullscreen();
  }
}

void toggle_fullscreen() {
  fullscreen = !fullscreen;
  apply_window_mode();
}

bool is_double_click(double first_time, double first_x, double first_y, double time,
                     double x, double y) {
  return first_time >= 0.0 && time - first_time <= DOUBLE_CLICK_TIME &&
         std::fabs(x - first_x) <= DOUBLE_CLICK_DISTANCE &&
         std::fabs(y - first_y) <= DOUBLE_CLICK_DISTANCE;
}

void mouse_button_callback(GLFWwindow* window, int button, int action, int /*mods*/) {
  if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) return;
  PrimaryPress press = {glfwGetTime(), 0.0, 0.0};
  glfwGetCursorPos(window, &press.x, &press.y);
  if (is_double_click(first_press.time, first_press.x, first_press.y, press.time, press.x,
                      press.y)) {
    first_press.time = -1.0;
    toggle_fullscreen();
    return;
  }
  first_press = press;
}
