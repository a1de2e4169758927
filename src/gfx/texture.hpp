#pragma once
// Textures made from the embedded BMP images, once, at start-up.
//   texel: one pixel of a texture; textures hold their pictures bottom row first
#include <cstdint>
#include <GL/gl.h>

struct TextureInfo {
  int32_t width;       // picture size in pixels, as decoded
  int32_t height;
  int32_t components;  // colour components the image itself stores
  uint32_t gl_name;    // the OpenGL texture name
};

// Decodes one BMP image and uploads it as a texture with the given format (GL_RGB or
// GL_RGBA), filters and wrap modes. Null on failure, with nothing left allocated.
// Needs a current OpenGL context; the new texture is left bound.
TextureInfo* load_texture(const unsigned char* bytes, int32_t length, GLenum format,
                          GLint min_filter, GLint mag_filter, GLint wrap_s, GLint wrap_t);

// Makes the five textures from the embedded images, in start-up's order (banner, box,
// tile A, tile B, font). Only the font is vital: false when it cannot be made. A failure of
// any other load leaves that texture null, and the scene that needs it draws nothing.
bool load_textures();

// The five textures, null until start-up has made them.
extern TextureInfo* banner_texture;
extern TextureInfo* cube_texture;
extern TextureInfo* strip_tile_a;
extern TextureInfo* strip_tile_b;
extern TextureInfo* font_texture;
