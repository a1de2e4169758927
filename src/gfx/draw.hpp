#pragma once
// Drawing primitives. 2D coordinates are pixels with the origin at the top-left corner
// and y growing downwards; source rectangles count from a picture's top-left corner.
#include <cstdint>
#include <GL/gl.h>
#include "gfx/texture.hpp"

// Viewport size last passed to either projection.
extern int32_t viewport_width;
extern int32_t viewport_height;

void set_projection_2d(int32_t width, int32_t height);
void set_projection_3d(int32_t width, int32_t height);
// An untextured rectangle from the origin, in the caller's colour and blending.
void draw_rect(int32_t width, int32_t height);
// A region of a texture, upright; blend factors 0 leave the blend state alone.
void draw_texture_region(const TextureInfo* texture, int32_t src_left, int32_t src_top,
                         int32_t src_bottom, int32_t src_right, float dst_x, float dst_y,
                         int32_t dst_width, int32_t dst_height, GLenum blend_src,
                         GLenum blend_dst);
// One character of the font, alpha-blended in the current colour; scale 1 = 8 x 16 pixels.
void draw_glyph(uint32_t code, float x, float y, float scale);
