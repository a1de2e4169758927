#pragma once
// Region checks on frames read back from the test context, with a small tolerance: the
// software renderer may round a level or two differently from one version to the next.
#include <cstdint>
#include <cstdlib>
#include "gl_context.hpp"

constexpr int LEVEL_TOLERANCE = 3;

inline uint32_t rgb_of(Rgba p) {
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

// True when p's red, green and blue are within tolerance of 0xRRGGBB.
inline bool near_rgb(Rgba p, uint32_t rgb, int tolerance = LEVEL_TOLERANCE) {
  return std::abs(p.r - static_cast<int>((rgb >> 16) & 255)) <= tolerance &&
         std::abs(p.g - static_cast<int>((rgb >> 8) & 255)) <= tolerance &&
         std::abs(p.b - static_cast<int>(rgb & 255)) <= tolerance;
}

// Counts the pixels of a 640 x 480 frame (rows top first) in [x0, x1) x [y0, y1) that are
// NOT within tolerance of rgb; the rectangle is clipped to the frame.
inline int count_unlike(const Rgba* frame, int x0, int y0, int x1, int y1, uint32_t rgb,
                        int tolerance = LEVEL_TOLERANCE) {
  int count = 0;
  for (int y = y0 < 0 ? 0 : y0; y < y1 && y < 480; ++y)
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < 640; ++x)
      if (!near_rgb(frame[y * 640 + x], rgb, tolerance)) ++count;
  return count;
}

// Counts the pixels of a 640 x 480 frame OUTSIDE [x0, x1) x [y0, y1) that are not within
// tolerance of rgb: everything that a draw into that rectangle must have left alone.
inline int count_unlike_outside(const Rgba* frame, int x0, int y0, int x1, int y1, uint32_t rgb,
                                int tolerance = LEVEL_TOLERANCE) {
  int count = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (!inside && !near_rgb(frame[y * 640 + x], rgb, tolerance)) ++count;
    }
  return count;
}
