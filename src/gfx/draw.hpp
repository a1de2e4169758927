#pragma once
// Drawing primitives. 2D coordinates are pixels with the origin at the top-left corner
// and y growing downwards; source rectangles count from a picture's top-left corner. A
// glyph run is a stretch of font glyphs drawn under one shared state (a page's text).
#include <cstdint>
#include <GL/gl.h>
#include "gfx/texture.hpp"

// The picture every frame is drawn as: the window's size, and the units of both projections.
constexpr int32_t FRAME_WIDTH = 640;   // pixels
constexpr int32_t FRAME_HEIGHT = 480;

// Where a picture lands in the framebuffer: pixels, origin at the bottom left as in
// glViewport and glScissor.
struct PictureRect {
  int32_t x, y, width, height;
};

// Viewport size last passed to either projection.
extern int32_t viewport_width;
extern int32_t viewport_height;
// Size in pixels of the framebuffer drawn into, as the frame last recorded it; 0 until then.
// When it differs from a projection's size, that projection's picture is scaled to fit it.
extern int32_t framebuffer_width;
extern int32_t framebuffer_height;

// Records the framebuffer size for the projections and clear_picture; once per frame.
void set_framebuffer_size(int32_t width, int32_t height);
// A width x height picture scaled to fit the recorded framebuffer, keeping its shape, and
// centred; the whole width x height at the origin when the two sizes agree or no size has
// been recorded.
PictureRect fit_picture(int32_t width, int32_t height);
// Clears colour and depth, the width x height picture to the grey level and the bars
// around it (if any) to black.
void clear_picture(float level, int32_t width, int32_t height);
// Both projections keep width x height units; their viewport is fit_picture's rectangle.
void set_projection_2d(int32_t width, int32_t height);
void set_projection_3d(int32_t width, int32_t height);
// An untextured rectangle from the origin, in the caller's colour and blending.
void draw_rect(int32_t width, int32_t height);
// A region of a texture, upright. Two non-zero blend factors switch alpha blending on for
// this draw (source alpha, one minus source alpha, whichever factors they name) and off
// again after it; a 0 among them leaves the blend state as the caller set it.
void draw_texture_region(const TextureInfo* texture, int32_t src_left, int32_t src_top,
                         int32_t src_bottom, int32_t src_right, float dst_x, float dst_y,
                         int32_t dst_width, int32_t dst_height, GLenum blend_src,
                         GLenum blend_dst);
// A glyph run: the glyphs of one page share their state. begin_glyph_run switches on
// blending, texturing with the font and the arrays and sets the 2D projection once;
// end_glyph_run switches them off again. Every draw_glyph between the two places and draws
// its own quad exactly as a glyph drawn alone does.
void begin_glyph_run();
void end_glyph_run();
// One character of the font, alpha-blended in the current colour; scale 1 = 8 x 16 pixels.
// Outside a run it makes a run of its own, so blending is off again when it returns.
void draw_glyph(uint32_t code, float x, float y, float scale);
