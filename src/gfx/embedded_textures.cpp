/*
 * Fills the five shared texture pointers from the compiled-in BMP images, fixing each one's
 * format, filters and wrap modes.
 */
#include "embedded.hpp"
#include "gfx/texture.hpp"

bool load_textures() {
  banner_texture = load_texture(banner_bmp, banner_bmp_size, GL_RGBA, GL_NEAREST, GL_NEAREST,
                                GL_CLAMP, GL_CLAMP);
  cube_texture = load_texture(cube_bmp, cube_bmp_size, GL_RGB, GL_LINEAR, GL_LINEAR, GL_CLAMP,
                              GL_CLAMP);
  // GL_REPEAT makes texture coordinates outside 0 to 1 tile the picture, so 2.5 samples like 0.5;
  // under GL_CLAMP they stop at the edge.
  strip_tile_a = load_texture(strip_tile_a_bmp, strip_tile_a_bmp_size, GL_RGBA, GL_NEAREST,
                              GL_NEAREST, GL_REPEAT, GL_REPEAT);
  strip_tile_b = load_texture(strip_tile_b_bmp, strip_tile_b_bmp_size, GL_RGBA, GL_NEAREST,
                              GL_NEAREST, GL_REPEAT, GL_REPEAT);
  font_texture = load_texture(font_bmp, font_bmp_size, GL_RGBA, GL_LINEAR, GL_LINEAR, GL_CLAMP,
                              GL_CLAMP);
  return font_texture != nullptr;
}
