#pragma once
// bmpc: compiles a pixel-art text source into a complete BMP file.
//
// Glossary. Source: a text file of directives and pixel rows, one character a
// pixel. Legend: the `colour` lines that map a character to a pixel value.
// Pixel value: a palette index (0 black, 1 white) for mono images, a 1-5-5-5
// word (bit 15 alpha, bits 10-14 red, 5-9 green, 0-4 blue) for argb1555 ones.
//
// Source format (lines outside pixel blocks; blank lines and lines starting
// with '#' are comments):
//   format mono | argb1555     1 bit with a black/white palette, or 16 bits
//   header info | v5           40-byte BITMAPINFOHEADER or 124-byte V5 header
//   size W H                   picture size in pixels
//   resolution PPM             pixels per metre, both directions
//   colour C VALUE             legend: character C stands for VALUE (mono: 0 or
//                              1; argb1555: four hex digits)
//   fill C                     pixels no block covers take C's value
//   grid W H                   cell size for `cell` blocks
//   block X Y W H [mirrored]   the next H lines are W pixels each, placed with
//                              their top-left corner at (X, Y) from the top left;
//                              `mirrored` stores each line right to left, for a
//                              picture that is drawn as it is seen but is shown
//                              from behind (the box's back face)
//   cell N                     a block of grid size at cell N, counted row by
//                              row from the top left
// Inside a block every line is pixels, '#' included. Every pixel must be
// covered exactly once, by a block or by the fill.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "text_source.hpp"

enum class PixelFormat { MONO, ARGB1555 };
enum class HeaderKind { INFO, V5 };

// A compiled picture, ready to be written as a BMP file.
struct ImageSource {
  PixelFormat format;
  HeaderKind header;
  int32_t width;
  int32_t height;
  int32_t resolution;             // pixels per metre
  std::vector<uint16_t> pixels;   // width x height values, top row first
};

// Parses `text` into `image`. False with `error` set when the source is bad.
bool parse_image_source(std::string_view text, ImageSource& image, CompileError& error);

// The complete BMP file of `image`: file header, info header, palette for mono
// images, then the rows bottom row first.
std::vector<uint8_t> encode_bmp(const ImageSource& image);
