#include "frame/window.hpp"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
// the desktop's double-click time of the first (DEFAULT_DOUBLE_CLICK_TIME where none can be
// read) and within DOUBLE_CLICK_DISTANCE screen coordinates of it on both axes (a move
// between the presses, as in a drag, makes two single clicks).
constexpr double DEFAULT_DOUBLE_CLICK_TIME = 0.4;
constexpr double DOUBLE_CLICK_DISTANCE = 5.0;
static double double_click_time = DEFAULT_DOUBLE_CLICK_TIME;  // seconds

struct PrimaryPress {
  double time;  // glfwGetTime, seconds
  double x;     // cursor position in the window, screen coordinates
  double y;
};
// The press that may open a double click; time < 0 when there is none, after the second
// press of a double click.
static PrimaryPress first_press = {-1.0, 0.0, 0.0};

// Xlib calls this, while the desktop's settings are read, for an error of those requests:
// their owner may go away between them. The settings are then left unread.
static bool settings_unreadable = false;
static int on_settings_error(Display*, XErrorEvent*) {
  settings_unreadable = true;
  return 0;
}

// Reads a CARD16 or CARD32 of the XSETTINGS data in the byte order it names.
static uint32_t settings_card(const unsigned char* at, int bytes, bool msb_first) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= uint32_t{at[msb_first ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
  return value;
}

// The integer setting `wanted` of XSETTINGS data (the byte order, 3 unused bytes, a serial,
// the number of settings, then each setting: type, an unused byte, the name's length, the
// name padded to 4 bytes, a serial, the value: an INT32, a string as a CARD32 length and
// its bytes padded to 4, or a colour as four CARD16); -1 when it is not there.
long settings_integer(const unsigned char* data, unsigned long size, const char* wanted) {
  if (size < 12) return -1;
  const bool msb_first = data[0] == 1;
  const uint32_t count = settings_card(data + 8, 4, msb_first);
  const size_t wanted_length = std::strlen(wanted);
  unsigned long at = 12;
  for (uint32_t n = 0; n < count; ++n) {
    if (size - at < 4) return -1;
    const unsigned type = data[at];
    const uint32_t name_length = settings_card(data + at + 2, 2, msb_first);
    const unsigned long padded = (name_length + 3) / 4 * 4;
    if (size - at - 4 < padded + 4) return -1;
    const unsigned char* name = data + at + 4;
    at += 4 + padded + 4;  // the name, then the setting's serial
    unsigned long value_size = 0;
    if (type == 0) {
      value_size = 4;
    } else if (type == 1) {
      if (size - at < 4) return -1;
      value_size = 4 + (settings_card(data + at, 4, msb_first) + 3ul) / 4 * 4;
    } else if (type == 2) {
      value_size = 8;
    } else {
      return -1;
    }
    if (size - at < value_size) return -1;
    if (type == 0 && name_length == wanted_length &&
        std::memcmp(name, wanted, wanted_length) == 0)
      return static_cast<int32_t>(settings_card(data + at, 4, msb_first));
    at += value_size;
  }
  return -1;
}

// The desktop's double-click time, from the Net/DoubleClickTime setting (milliseconds) that
// GTK's and Qt's desktops publish through XSETTINGS: a property on the window that owns the
// screen's _XSETTINGS_S<n> selection. Left at its default without an owner, or when the
// setting is missing or not a positive number of at most 10 seconds.
static void read_double_click_time(Display* display) {
  char selection_name[32];
  std::snprintf(selection_name, sizeof selection_name, "_XSETTINGS_S%d",
                DefaultScreen(display));
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection_name, False));
  if (owner == None) return;
  const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  XErrorHandler previous = XSetErrorHandler(on_settings_error);
  Atom type = None;
  int format = 0;
  unsigned long size = 0, left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, owner, settings, 0, 65536, False, settings,
                                        &type, &format, &size, &left, &data);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (status == Success && !settings_unreadable && data && format == 8 && type == settings) {
    const long msec = settings_integer(data, size, "Net/DoubleClickTime");
    if (msec > 0 && msec <= 10000) double_click_time = static_cast<double>(msec) / 1000.0;
  }
  if (data) XFree(data);
}

void set_window_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
}

GLFWwindow* create_window() {
  XSetIOErrorHandler(on_display_lost);
  read_double_click_time(glfwGetX11Display());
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
                     double x, double y, double limit) {
  return first_time >= 0.0 && time - first_time <= limit &&
         std::fabs(x - first_x) <= DOUBLE_CLICK_DISTANCE &&
         std::fabs(y - first_y) <= DOUBLE_CLICK_DISTANCE;
}

void mouse_button_callback(GLFWwindow* window, int button, int action, int /*mods*/) {
  if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) return;
  PrimaryPress press = {glfwGetTime(), 0.0, 0.0};
  glfwGetCursorPos(window, &press.x, &press.y);
  if (is_double_click(first_press.time, first_press.x, first_press.y, press.time, press.x,
                      press.y, double_click_time)) {
    first_press.time = -1.0;
    toggle_fullscreen();
    return;
  }
  first_press = press;
}
