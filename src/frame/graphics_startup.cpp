/*
 * Chains the caller's two steps and the strip build, turning the first failure into a status.
 */
#include "frame/graphics_startup.hpp"

#include "scenes/strips.hpp"

GraphicsStart init_graphics(WindowStep make_window, TextureStep make_textures) {
  if (!make_window()) return GraphicsStart::NO_WINDOW;
  // The window made above stays open on this return; ending is the caller's job.
  if (!make_textures()) return GraphicsStart::NO_FONT;
  draw_strip(BUILD_STRIP_LISTS);
  return GraphicsStart::READY;
}
