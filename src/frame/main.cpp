// The program's entry: brings the subsystems up in order, runs the frame loop and ends the
// process with its status. Nothing is torn down: the process exit takes it all.
#include <cstdlib>
#include <GLFW/glfw3.h>
#include "frame/window.hpp"

// The graphics part of start-up: the window and its context. Null when no window could
// be made.
static GLFWwindow* init_graphics() {
  GLFWwindow* window = create_window();
  if (!window) return nullptr;
  return window;
}

int main() {
  if (!glfwInit()) std::exit(1);  // no display; the scene clock starts here
  main_window = init_graphics();
  if (!main_window) std::exit(0);  // no window is not reported as a failure
  apply_window_mode();

  for (;;) {
    if (glfwWindowShouldClose(main_window)) std::exit(0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glfwSwapBuffers(main_window);
    glfwPollEvents();
  }
}
