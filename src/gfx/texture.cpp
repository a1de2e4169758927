// Texture loader: one embedded BMP image becomes one OpenGL texture, decoded by stb_image
// with rows flipped so that the first row uploaded is the picture's bottom row.
#include "gfx/texture.hpp"

#include <cstdlib>
#include <stb_image.h>

// ---- program-wide state ------------------------------------------------------------------

TextureInfo* banner_texture = nullptr;
TextureInfo* cube_texture = nullptr;
TextureInfo* strip_tile_a = nullptr;
TextureInfo* strip_tile_b = nullptr;
TextureInfo* font_texture = nullptr;

// ---- functions ---------------------------------------------------------------------------

// The images are BMP files and nothing else: the decoder library also knows other formats,
// so anything that does not open with the BMP signature is refused before decoding.
static bool has_bmp_signature(const unsigned char* bytes, int32_t length) {
  return length >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

TextureInfo* load_texture(const unsigned char* bytes, int32_t length, GLenum format,
                          GLint min_filter, GLint mag_filter, GLint wrap_s, GLint wrap_t) {
  TextureInfo* info = static_cast<TextureInfo*>(std::calloc(1, sizeof(TextureInfo)));
  if (!info) return nullptr;

  // A process-wide decoder setting, so it is set again before every decode.
  stbi_set_flip_vertically_on_load(1);
  // GL_RGBA asks for 4 components a pixel, GL_RGB for 3.
  const int requested = format == GL_RGBA ? 4 : 3;
  unsigned char* pixels = nullptr;
  if (has_bmp_signature(bytes, length))
    pixels = stbi_load_from_memory(bytes, length, &info->width, &info->height,
                                   &info->components, requested);
  if (!pixels) {
    std::free(info);
    return nullptr;
  }

  GLuint name = 0;
  glGenTextures(1, &name);
  info->gl_name = name;
  if (info->gl_name == 0) {
    stbi_image_free(pixels);
    std::free(info);
    return nullptr;
  }
  glBindTexture(GL_TEXTURE_2D, info->gl_name);
  // Three-byte rows are packed without padding; four-byte rows are always 4-aligned.
  glPixelStorei(GL_UNPACK_ALIGNMENT, format == GL_RGB ? 1 : 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), info->width, info->height, 0,
               format, GL_UNSIGNED_BYTE, pixels);
  stbi_image_free(pixels);
  return info;
}
