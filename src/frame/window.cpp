#include "frame/window.hpp"

#include <X11/Xlib.h>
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

void set_window_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
}

GLFWwindow* create_window() {
  XSetIOErrorHandler(on_display_lost);
  primary_monitor = glfwGetPrimaryMonitor();
  desktop_mode = primary_monitor ? glfwGetVideoMode(primary_monitor) : nullptr;
  glfwSetMonitorCallback(monitor_callback);

  set_window_hints();
  main_window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE,
                                 fullscreen ? primary_monitor : nullptr, nullptr);
  if (!main_window) return nullptr;
  glfwSetKeyCallback(main_window, key_callback);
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
    fullscreen = !fullscreen;
    apply_window_mode();
  }
}
