#include "gl_context.hpp"
#include <GL/gl.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include "frame/window.hpp"

static GLFWwindow* window = nullptr;

// A test that cannot get its context says why (the program itself shows no GLFW error).
static void report_glfw_error(int code, const char* description) {
  std::fprintf(stderr, "GLFW error %d: %s\n", code, description);
}

static GLFWwindow* try_open_window() {
  if (!glfwInit()) return nullptr;
  set_window_hints();  // the program's own
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  return glfwCreateWindow(640, 480, "test", nullptr, nullptr);
}

bool open_test_context() {
  if (window) {
    glfwMakeContextCurrent(window);
    return true;
  }
  glfwSetErrorCallback(report_glfw_error);
  // The test command's X server is shared by every test of a parallel run; on a small,
  // busy machine it may refuse a connection for a moment, so a few tries are allowed
  // (about one second in all). Without a display every try fails and so does the test.
  for (int attempt = 0; attempt < 5 && !window; ++attempt) {
    if (attempt > 0) {
      glfwTerminate();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    window = try_open_window();
  }
  if (!window) return false;
  glfwMakeContextCurrent(window);
  glReadBuffer(GL_BACK);
  return true;
}

GLFWwindow* test_window() { return window; }

GLFWwindow* test_context_window() { return open_test_context() ? window : nullptr; }

Rgba read_pixel(int x, int y) {
  Rgba pixel{};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, 479 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  return pixel;
}

void read_frame(Rgba* out) {
  static Rgba rows[640 * 480];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, rows);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) out[y * 640 + x] = rows[(479 - y) * 640 + x];
}

bool resize_test_window(int width, int height) {
  glfwSetWindowSize(window, width, height);
  for (int tries = 0; tries < 200; ++tries) {
    glfwPollEvents();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    if (w == width && h == height) {
      // The renderer takes a drawable's new size on its next swap, as the program's loop
      // does after every frame.
      glfwSwapBuffers(window);
      return true;
    }
    glfwWaitEventsTimeout(0.01);
  }
  return false;
}

std::vector<Rgba> read_framebuffer(int width, int height) {
  std::vector<Rgba> rows(static_cast<size_t>(width * height));
  std::vector<Rgba> out(rows.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y * width + x)] =
          rows[static_cast<size_t>((height - 1 - y) * width + x)];
  return out;
}
