/*
 * Builds whole BMP files in a byte vector, appending each field low byte first whatever the host's
 * byte order. Each maker writes the header, then any masks or palette, and notes the vector's size
 * as the start of the pixels. It then appends padded rows from the last to the first, and calls
 * finish last, because the sizes patched there come from the final length.
 */
#include "bmp_fixture.hpp"

#include <cstddef>

using std::size_t;

static void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
static void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// File header and the common part of the info header; sizes are patched in at the end.
static Bytes header(uint32_t info_size, int width, int height, int bits, uint32_t compression,
                    uint32_t colours) {
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  put32(b, 0);  // file size, patched
  put32(b, 0);  // reserved
  put32(b, 0);  // pixel data offset, patched
  put32(b, info_size);
  put32(b, static_cast<uint32_t>(width));
  put32(b, static_cast<uint32_t>(height));
  put16(b, 1);
  put16(b, static_cast<uint32_t>(bits));
  put32(b, compression);
  put32(b, 0);  // pixel data size, patched
  put32(b, 11811);
  put32(b, 11811);
  put32(b, colours);
  put32(b, colours);
  return b;
}

static void patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Offsets count from the file's start: the info header begins at 14, so its image size field, 20
// bytes in, is at 34.
static void finish(Bytes& b, size_t data_offset) {
  patch32(b, 2, static_cast<uint32_t>(b.size()));
  patch32(b, 10, static_cast<uint32_t>(data_offset));
  patch32(b, 34, static_cast<uint32_t>(b.size() - data_offset));
}

// Counts from the row's own start, since the pixels may begin off a 4-byte boundary (at 54 for 24
// bits). Three such pixels take 9 bytes and get 3 zeros.
static void pad_row(Bytes& b, size_t row_start) {
  while ((b.size() - row_start) % 4) b.push_back(0);
}

Bytes make_bmp_rgb24(int width, int height, const uint32_t* rgb) {
  Bytes b = header(40, width, height, 24, 0, 0);
  const size_t data = b.size();
  for (int y = height - 1; y >= 0; --y) {
    const size_t row = b.size();
    for (int x = 0; x < width; ++x) {
      const uint32_t c = rgb[y * width + x];
      b.push_back(static_cast<unsigned char>(c));        // blue
      b.push_back(static_cast<unsigned char>(c >> 8));   // green
      b.push_back(static_cast<unsigned char>(c >> 16));  // red
    }
    pad_row(b, row);
  }
  finish(b, data);
  return b;
}

Bytes make_bmp_1555(int width, int height, const uint16_t* pixels) {
  Bytes b = header(124, width, height, 16, 3, 0);
  // header() wrote only 40 of the 124 bytes declared; the fields from here to the pixels supply
  // the other 84.
  put32(b, 0x7C00);
  put32(b, 0x03E0);
  put32(b, 0x001F);
  put32(b, 0x8000);
  put32(b, 0x73524742);                  // sRGB
  for (int i = 0; i < 12; ++i) put32(b, 0);  // end points and gammas
  put32(b, 2);                           // intent
  for (int i = 0; i < 3; ++i) put32(b, 0);
  const size_t data = b.size();
  for (int y = height - 1; y >= 0; --y) {
    const size_t row = b.size();
    for (int x = 0; x < width; ++x) put16(b, pixels[y * width + x]);
    pad_row(b, row);
  }
  finish(b, data);
  return b;
}

Bytes make_bmp_1bit(int width, int height, uint32_t colour0, uint32_t colour1,
                    const uint8_t* index) {
  Bytes b = header(40, width, height, 1, 0, 2);
  put32(b, colour0 & 0xFFFFFF);  // blue, green, red, reserved
  put32(b, colour1 & 0xFFFFFF);
  const size_t data = b.size();
  for (int y = height - 1; y >= 0; --y) {
    const size_t row = b.size();
    for (int x = 0; x < width; x += 8) {
      unsigned char bits = 0;
      // The leftmost pixel takes the highest bit. At width 10 the second byte holds two pixels in
      // its top bits, the rest staying 0.
      for (int i = 0; i < 8 && x + i < width; ++i)
        if (index[y * width + x + i]) bits = static_cast<unsigned char>(bits | (0x80 >> i));
      b.push_back(bits);
    }
    pad_row(b, row);
  }
  finish(b, data);
  return b;
}
