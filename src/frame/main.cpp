// The program's entry: brings the subsystems up in order, runs the frame loop and ends the
// process with its status. Nothing is torn down: the process exit takes it all.
#include <cstdlib>
#include <GLFW/glfw3.h>
#include "frame/graphics_startup.hpp"
#include "frame/window.hpp"
#include "music/audio_output.hpp"
#include "music/module.hpp"
#include "scenes/timeline.hpp"

int main() {
  if (!glfwInit()) std::exit(1);  // no display; the scene clock starts here
  switch (init_graphics()) {
    case GraphicsStart::READY: break;
    case GraphicsStart::NO_WINDOW: std::exit(0);  // no window is not reported as a failure
    case GraphicsStart::NO_FONT: std::exit(1);    // no page could be drawn without it
  }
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
