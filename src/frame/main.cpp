// The program's entry: brings the subsystems up in order, runs the frame loop and ends the
// process with its status. Nothing is torn down: the process exit takes it all.
#include <cstdlib>
#include <GLFW/glfw3.h>
#include "frame/window.hpp"
#include "gfx/texture.hpp"
#include "music/audio_output.hpp"
#include "music/module.hpp"
#include "scenes/strips.hpp"
#include "scenes/timeline.hpp"

// The graphics part of start-up: the window and its context, the five textures, the strip
// display lists (which capture the tile textures, so they come after them). Null when no
// window could be made; a font that cannot be made ends the process with status 1, as no
// page could be drawn without it.
static GLFWwindow* init_graphics() {
  GLFWwindow* window = create_window();
  if (!window) return nullptr;
  if (!load_textures()) std::exit(1);
  draw_strip(BUILD_STRIP_LISTS);
  return window;
}

int main() {
  if (!glfwInit()) std::exit(1);  // no display; the scene clock starts here
  if (!init_graphics()) std::exit(0);  // no window is not reported as a failure
  apply_window_mode();
  open_audio();  // without a sound server the program runs on silently
  if (!load_module()) std::exit(1);

  for (;;) {
    if (glfwWindowShouldClose(main_window)) std::exit(0);
    draw_frame();
    glfwSwapBuffers(main_window);
    glfwPollEvents();
  }
}
