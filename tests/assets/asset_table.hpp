/*
 * Finds an image's bytes and size by name, and builds integers from little-endian bytes one at a
 * time, so neither alignment nor the host's byte order matters.
 */
#pragma once
// The five embedded images by name, for the table-driven asset tests.
#include <cstdint>
#include <cstring>

#include "embedded.hpp"

struct EmbeddedImage {
  const char* name;
  const unsigned char* bytes;
  const int32_t* size;
};

inline constexpr EmbeddedImage EMBEDDED_IMAGES[] = {
    {"banner", banner_bmp, &banner_bmp_size},
    {"box", cube_bmp, &cube_bmp_size},
    {"strip_tile_a", strip_tile_a_bmp, &strip_tile_a_bmp_size},
    {"strip_tile_b", strip_tile_b_bmp, &strip_tile_b_bmp_size},
    {"font", font_bmp, &font_bmp_size},
};

inline const EmbeddedImage& embedded_image(const char* name) {
  for (const EmbeddedImage& image : EMBEDDED_IMAGES)
    if (std::strcmp(image.name, name) == 0) return image;
  // An unknown name yields the first entry, so the caller must check the returned name.
  return EMBEDDED_IMAGES[0];
}

inline uint32_t read_u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline uint32_t read_u32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
