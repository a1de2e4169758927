// The portable path's inner loops (mix_kernels.hpp): plain C++ that any compiler can build,
// and the reference the other paths are tested against.
#include "music/mix_kernels.hpp"

#include <cstdint>

// ---- functions ---------------------------------------------------------------------------

void add_run_portable(int32_t* sums, uint32_t frame_count, const int8_t* bytes,
                      uint32_t available, uint32_t fraction, uint32_t step, int32_t volume) {
  (void)available;  // every read lies below it by the caller's count of frames
  if (step == 0) {
    int32_t v = bytes[0] * volume;  // a constant: the position stands still
    for (uint32_t k = 0; k < frame_count; ++k) sums[k] += v;
    return;
  }
  // The read position in 1/65536 bytes from bytes: one addition a frame carries both the
  // integer position and the fraction.
  uint64_t at = fraction;
  for (uint32_t k = 0; k < frame_count; ++k) {
    sums[k] += bytes[at >> 16] * volume;
    at += step;
  }
}

// A sum in 1/65536 units as a frame value: truncated toward zero, low 16 bits.
static int16_t frame_value(int32_t sum) {
  return static_cast<int16_t>(static_cast<uint16_t>(sum / 65536));
}

void apply_gains32_portable(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                            uint32_t frame_count, int32_t own, int32_t other) {
  for (uint32_t k = 0; k < frame_count; ++k) {
    int32_t l = left_sums[k];
    int32_t r = right_sums[k];
    out[2 * k] = frame_value(l * own + r * other);
    out[2 * k + 1] = frame_value(l * other + r * own);
  }
}
