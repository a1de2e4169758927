#pragma once
// Small BMP files built in memory for the texture and scene tests, in the three layouts the
// program's images use or that a decoder meets most: pixels are given top row first, as a
// viewer reads the picture, and stored bottom row first, as BMP files hold them.
#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

// 24 bits a pixel, 40-byte header, rows padded to 4 bytes; rgb is 0xRRGGBB.
Bytes make_bmp_rgb24(int width, int height, const uint32_t* rgb);
// 16 bits a pixel as 1-5-5-5 (bit 15 alpha), BITMAPV5HEADER with bit-field masks.
Bytes make_bmp_1555(int width, int height, const uint16_t* pixels);
// 1 bit a pixel with a 2-entry palette (0xRRGGBB), 40-byte header; index is 0 or 1.
Bytes make_bmp_1bit(int width, int height, uint32_t colour0, uint32_t colour1,
                    const uint8_t* index);

// A 1-5-5-5 pixel from 5-bit channels and the alpha bit.
constexpr uint16_t pixel_1555(int r, int g, int b, bool opaque) {
  return static_cast<uint16_t>((opaque ? 0x8000 : 0) | (r << 10) | (g << 5) | b);
}
