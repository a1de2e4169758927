// The AArch64 path's inner loops (mix_kernels.hpp): NEON, which every AArch64 processor
// has, picks a channel run's bytes sixteen frames at a time with one table lookup (runs of
// samples shorter than 16 bytes and steps above a byte a frame read a byte at a time, as
// the portable path) and applies the gains four frames at a time.
#include "music/mix_kernels.hpp"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstdint>

// --- Constants and tables ---------------------------------------------------------------

static const uint32_t FRAME_NUMBERS[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// --- Functions --------------------------------------------------------------------------

void add_run_neon(int32_t* sums, uint32_t frame_count, const int8_t* bytes, uint32_t available,
                  uint32_t fraction, uint32_t step, int32_t volume) {
  if (step == 0 || step > 65536 || available < 16) {
    add_run_portable(sums, frame_count, bytes, available, fraction, step, volume);
    return;
  }
  // With at most one byte a frame, sixteen frames read within 16 bytes from the first
  // one's: (fraction + 15 x step) >> 16 <= 15. The window of 16 bytes starts at that byte,
  // or ends at the last available one when fewer are left (the distance then joins the
  // fraction), so no read passes the end.
  const uint32x4_t offsets0 = vmulq_n_u32(vld1q_u32(FRAME_NUMBERS), step);
  const uint32x4_t offsets1 = vmulq_n_u32(vld1q_u32(FRAME_NUMBERS + 4), step);
  const uint32x4_t offsets2 = vmulq_n_u32(vld1q_u32(FRAME_NUMBERS + 8), step);
  const uint32x4_t offsets3 = vmulq_n_u32(vld1q_u32(FRAME_NUMBERS + 12), step);
  const uint16x8_t numbers_low = vmovn_high_u32(vmovn_u32(vld1q_u32(FRAME_NUMBERS)),
                                                vld1q_u32(FRAME_NUMBERS + 4));
  const uint16x8_t numbers_high = vmovn_high_u32(vmovn_u32(vld1q_u32(FRAME_NUMBERS + 8)),
                                                 vld1q_u32(FRAME_NUMBERS + 12));
  const int16x8_t volumes = vdupq_n_s16(static_cast<int16_t>(volume));
  uint32_t offset = 0;  // whole bytes from bytes to the next frame's read
  for (uint32_t k = 0; k < frame_count;) {
    uint32_t frames = frame_count - k < 16 ? frame_count - k : 16;
    uint32_t window = offset <= available - 16 ? offset : available - 16;
    uint32x4_t at = vdupq_n_u32(fraction + ((offset - window) << 16));
    uint16x8_t index01 = vcombine_u16(vqshrn_n_u32(vaddq_u32(at, offsets0), 16),
                                      vqshrn_n_u32(vaddq_u32(at, offsets1), 16));
    uint16x8_t index23 = vcombine_u16(vqshrn_n_u32(vaddq_u32(at, offsets2), 16),
                                      vqshrn_n_u32(vaddq_u32(at, offsets3), 16));
    uint8x16_t index = vcombine_u8(vqmovn_u16(index01), vqmovn_u16(index23));
    int8x16_t picked = vqtbl1q_s8(vld1q_s8(bytes + window), index);
    // byte x volume fits 16 bits (at most 128 x 64); frames past the run's end add 0.
    uint16x8_t count = vdupq_n_u16(static_cast<uint16_t>(frames));
    int16x8_t low = vandq_s16(vmulq_s16(vmovl_s8(vget_low_s8(picked)), volumes),
                              vreinterpretq_s16_u16(vcltq_u16(numbers_low, count)));
    int16x8_t high = vandq_s16(vmulq_s16(vmovl_high_s8(picked), volumes),
                               vreinterpretq_s16_u16(vcltq_u16(numbers_high, count)));
    int32_t* at_sums = sums + k;
    vst1q_s32(at_sums, vaddw_s16(vld1q_s32(at_sums), vget_low_s16(low)));
    vst1q_s32(at_sums + 4, vaddw_high_s16(vld1q_s32(at_sums + 4), low));
    vst1q_s32(at_sums + 8, vaddw_s16(vld1q_s32(at_sums + 8), vget_low_s16(high)));
    vst1q_s32(at_sums + 12, vaddw_high_s16(vld1q_s32(at_sums + 12), high));
    uint32_t next = fraction + frames * step;
    offset += next >> 16;
    fraction = next & 65535;
    k += frames;
  }
}

// 65535 added in the lanes that are negative makes the shift by 16 divide toward zero.
static int32x4_t toward_zero_neon(int32x4_t x) {
  uint32x4_t bias = vshrq_n_u32(vreinterpretq_u32_s32(vshrq_n_s32(x, 31)), 16);
  return vaddq_s32(x, vreinterpretq_s32_u32(bias));
}

void apply_gains32_neon(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                        uint32_t frame_count, int32_t own, int32_t other) {
  uint32_t k = 0;
  for (; k + 4 <= frame_count; k += 4) {
    int32x4_t l = vld1q_s32(left_sums + k);
    int32x4_t r = vld1q_s32(right_sums + k);
    int32x4_t left = toward_zero_neon(vmlaq_n_s32(vmulq_n_s32(l, own), r, other));
    int32x4_t right = toward_zero_neon(vmlaq_n_s32(vmulq_n_s32(l, other), r, own));
    // Bits 16-31 of each, stored left, right, left, right.
    int16x4x2_t frames = {{vshrn_n_s32(left, 16), vshrn_n_s32(right, 16)}};
    vst2_s16(out + 2 * k, frames);
  }
  apply_gains32_portable(out + 2 * k, left_sums + k, right_sums + k, frame_count - k, own, other);
}

#endif
