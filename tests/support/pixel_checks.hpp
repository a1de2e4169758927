#pragma once
// The pixel checks of the OpenGL tests, on pictures read back from the test context (rows
// top first), with a small tolerance: the software renderer may round a level or two
// differently from one version to the next.
//   picture: a read-back grid of pixels, 640 x 480 (a frame) unless said otherwise
//   region: the rectangle [x0, x1) x [y0, y1) of a picture, clipped to it
// Each check returns a gtest AssertionResult whose failure says where (the region, the first
// pixel that fails) and what was found there against what was wanted; use them as
// EXPECT_TRUE(region_is(...)). The counts behind them are offered too, for the tests that
// compare an amount of pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "gl_context.hpp"

constexpr int LEVEL_TOLERANCE = 3;

// A read-back picture: a 640 x 480 frame from a bare pointer, any size from a vector.
struct Picture {
  const Rgba* pixels;
  int width = 640;
  int height = 480;
  Picture(const Rgba* frame) : pixels(frame) {}  // NOLINT: a frame reads as a picture
  Picture(const std::vector<Rgba>& rows, int w, int h) : pixels(rows.data()), width(w), height(h) {}
  Rgba at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Region {
  int x0, y0, x1, y1;
};

inline uint32_t rgb_of(Rgba p) {
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

// True when p's red, green and blue are within tolerance of 0xRRGGBB.
inline bool near_rgb(Rgba p, uint32_t rgb, int tolerance = LEVEL_TOLERANCE) {
  return std::abs(p.r - static_cast<int>((rgb >> 16) & 255)) <= tolerance &&
         std::abs(p.g - static_cast<int>((rgb >> 8) & 255)) <= tolerance &&
         std::abs(p.b - static_cast<int>(rgb & 255)) <= tolerance;
}

// True when red, green and blue are all at most level.
inline bool is_dark(Rgba p, int level) { return p.r <= level && p.g <= level && p.b <= level; }

inline Region clipped(const Picture& picture, Region r) {
  return {r.x0 < 0 ? 0 : r.x0, r.y0 < 0 ? 0 : r.y0, r.x1 > picture.width ? picture.width : r.x1,
          r.y1 > picture.height ? picture.height : r.y1};
}

// Counts the pixels of region r for which fails(pixel) holds, and keeps the first of them
// (in reading order) in first_x, first_y.
template <class Fails>
int count_failing(const Picture& picture, Region r, Fails fails, int& first_x, int& first_y) {
  const Region c = clipped(picture, r);
  int count = 0;
  for (int y = c.y0; y < c.y1; ++y)
    for (int x = c.x0; x < c.x1; ++x)
      if (fails(picture.at(x, y), x, y) && count++ == 0) {
        first_x = x;
        first_y = y;
      }
  return count;
}

inline testing::Message& describe(testing::Message& m, Region r) {
  return m << "region (" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

// 0xRRGGBB, as the tests write their colours.
inline std::string hex_rgb(uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned int>(rgb & 0xFFFFFF));
  return text;
}

inline testing::Message& describe_pixel(testing::Message& m, Rgba p) { return m << hex_rgb(rgb_of(p)); }

// Counts the pixels of region r that are NOT within tolerance of rgb.
inline int count_unlike(const Picture& picture, int x0, int y0, int x1, int y1, uint32_t rgb,
                        int tolerance = LEVEL_TOLERANCE) {
  int fx = 0, fy = 0;
  return count_failing(picture, {x0, y0, x1, y1},
                       [&](Rgba p, int, int) { return !near_rgb(p, rgb, tolerance); }, fx, fy);
}

// Counts the pixels of region r whose red, green and blue are all at most level.
inline int count_dark(const Picture& picture, int x0, int y0, int x1, int y1, int level) {
  int fx = 0, fy = 0;
  return count_failing(picture, {x0, y0, x1, y1},
                       [&](Rgba p, int, int) { return is_dark(p, level); }, fx, fy);
}

// Success when count is 0; otherwise says how many pixels of (or outside) region r differ
// from rgb, and what the first of them, at (fx, fy), shows.
inline testing::AssertionResult unlike_result(const Picture& picture, const char* where, Region r,
                                              int count, uint32_t rgb, int tolerance, int fx,
                                              int fy) {
  if (count == 0) return testing::AssertionSuccess();
  testing::Message m;
  m << where;
  describe(m, r) << ": " << count << " pixels differ from " << hex_rgb(rgb) << " (tolerance "
                 << tolerance << "), the first at (" << fx << "," << fy << "): ";
  describe_pixel(m, picture.at(fx, fy));
  return testing::AssertionFailure() << m;
}

// Every pixel of region r within tolerance of 0xRRGGBB.
inline testing::AssertionResult region_is(const Picture& picture, int x0, int y0, int x1, int y1,
                                          uint32_t rgb, int tolerance = LEVEL_TOLERANCE) {
  int fx = 0, fy = 0;
  const int count = count_failing(
      picture, {x0, y0, x1, y1}, [&](Rgba p, int, int) { return !near_rgb(p, rgb, tolerance); },
      fx, fy);
  return unlike_result(picture, "", {x0, y0, x1, y1}, count, rgb, tolerance, fx, fy);
}

// Every pixel OUTSIDE region r within tolerance of 0xRRGGBB: all that a draw into that
// rectangle must have left alone.
inline testing::AssertionResult outside_is(const Picture& picture, int x0, int y0, int x1, int y1,
                                           uint32_t rgb, int tolerance = LEVEL_TOLERANCE) {
  int fx = 0, fy = 0;
  const int count = count_failing(
      picture, {0, 0, picture.width, picture.height},
      [&](Rgba p, int x, int y) {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        return !inside && !near_rgb(p, rgb, tolerance);
      },
      fx, fy);
  return unlike_result(picture, "outside ", {x0, y0, x1, y1}, count, rgb, tolerance, fx, fy);
}

// No pixel of region r with red, green and blue all at most level.
inline testing::AssertionResult no_dark_in(const Picture& picture, int x0, int y0, int x1, int y1,
                                           int level) {
  int fx = 0, fy = 0;
  const int count = count_failing(picture, {x0, y0, x1, y1},
                                  [&](Rgba p, int, int) { return is_dark(p, level); }, fx, fy);
  if (count == 0) return testing::AssertionSuccess();
  testing::Message m;
  describe(m, {x0, y0, x1, y1}) << ": " << count << " pixels at or below level " << level
                                << ", the first at (" << fx << "," << fy << "): ";
  describe_pixel(m, picture.at(fx, fy));
  return testing::AssertionFailure() << m;
}

// Every pixel of the picture exactly grey level (red, green and blue equal to it).
inline testing::AssertionResult frame_is_uniform(const Picture& picture, uint8_t level) {
  int fx = 0, fy = 0;
  const int count = count_failing(
      picture, {0, 0, picture.width, picture.height},
      [&](Rgba p, int, int) { return p.r != level || p.g != level || p.b != level; }, fx, fy);
  if (count == 0) return testing::AssertionSuccess();
  testing::Message m;
  m << count << " pixels of the " << picture.width << " x " << picture.height
    << " picture are not level " << int{level} << ", the first at (" << fx << "," << fy << "): ";
  describe_pixel(m, picture.at(fx, fy));
  return testing::AssertionFailure() << m;
}

// Every pixel of region r as want(x, y, &rgb) says: where it returns true, within tolerance
// of rgb; where false, not checked.
template <class Want>
testing::AssertionResult region_matches(const Picture& picture, Region r, Want want,
                                        int tolerance = LEVEL_TOLERANCE) {
  int fx = 0, fy = 0;
  const int count = count_failing(
      picture, r,
      [&](Rgba p, int x, int y) {
        uint32_t rgb = 0;
        return want(x, y, &rgb) && !near_rgb(p, rgb, tolerance);
      },
      fx, fy);
  if (count == 0) return testing::AssertionSuccess();
  uint32_t rgb = 0;
  want(fx, fy, &rgb);
  testing::Message m;
  describe(m, r) << ": " << count << " pixels differ from what they should show (tolerance "
                 << tolerance << "), the first at (" << fx << "," << fy << "): ";
  describe_pixel(m, picture.at(fx, fy)) << " where " << hex_rgb(rgb) << " was wanted";
  return testing::AssertionFailure() << m;
}

// The pixel p (read at x, y) within tolerance of 0xRRGGBB.
inline testing::AssertionResult pixel_is(Rgba p, int x, int y, uint32_t rgb,
                                         int tolerance = LEVEL_TOLERANCE) {
  if (near_rgb(p, rgb, tolerance)) return testing::AssertionSuccess();
  testing::Message m;
  m << "pixel (" << x << "," << y << "): ";
  describe_pixel(m, p) << ", wanted " << hex_rgb(rgb) << " (tolerance "
                       << tolerance << ")";
  return testing::AssertionFailure() << m;
}

// The back buffer's pixel at (x, y) within tolerance of 0xRRGGBB.
inline testing::AssertionResult pixel_at_is(int x, int y, uint32_t rgb,
                                            int tolerance = LEVEL_TOLERANCE) {
  return pixel_is(read_pixel(x, y), x, y, rgb, tolerance);
}
