// The AArch64 path's inner loops (mix_kernels.hpp): NEON, which every AArch64 processor
// has, picks a channel run's bytes sixteen frames at a time with one table lookup (runs of
// samples shorter than 16 bytes and steps above a byte a frame read a byte at a time, as
// the portable path) and applies the gains four frames at a time.
#include "music/mix_kernels.hpp"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstdint>

// ---- constants and tables ----------------------------------------------------------------

static const uint32_t FRAME_NUMBERS[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// ---- functions ---------------------------------------------------------------------------

// Adds the bytes of up to 16 frames, read from the 16 at window, to sums[0] to sums[15]:
// frame j reads window[(at + offsets[j]) >> 16]. Frames whose lane in keep_low (frames 0-7)
// or keep_high (8-15) is 0 add 0.
__attribute__((always_inline)) static inline void add_block_neon(
    int32_t* sums, const int8_t* window, uint32_t at, const uint32x4_t offsets[4],
    int16x8_t volumes, uint16x8_t keep_low, uint16x8_t keep_high) {
  uint32x4_t start = vdupq_n_u32(at);
  uint16x8_t index01 = vcombine_u16(vqshrn_n_u32(vaddq_u32(start, offsets[0]), 16),
                                    vqshrn_n_u32(vaddq_u32(start, offsets[1]), 16));
  uint16x8_t index23 = vcombine_u16(vqshrn_n_u32(vaddq_u32(start, offsets[2]), 16),
                                    vqshrn_n_u32(vaddq_u32(start, offsets[3]), 16));
  uint8x16_t index = vcombine_u8(vqmovn_u16(index01), vqmovn_u16(index23));
  int8x16_t picked = vqtbl1q_s8(vld1q_s8(window), index);
  // byte x volume fits 16 bits: at most 128 x 64.
  int16x8_t low = vandq_s16(vmulq_s16(vmovl_s8(vget_low_s8(picked)), volumes),
                            vreinterpretq_s16_u16(keep_low));
  int16x8_t high = vandq_s16(vmulq_s16(vmovl_high_s8(picked), volumes),
                             vreinterpretq_s16_u16(keep_high));
  vst1q_s32(sums, vaddw_s16(vld1q_s32(sums), vget_low_s16(low)));
  vst1q_s32(sums + 4, vaddw_high_s16(vld1q_s32(sums + 4), low));
  vst1q_s32(sums + 8, vaddw_s16(vld1q_s32(sums + 8), vget_low_s16(high)));
  vst1q_s32(sums + 12, vaddw_high_s16(vld1q_s32(sums + 12), high));
}

void add_run_neon(int32_t* sums, uint32_t frame_count, const int8_t* bytes, uint32_t available,
                  uint32_t fraction, uint32_t step, int32_t volume) {
  if (step == 0 || step > 65536 || available < 16) {
    add_run_portable(sums, frame_count, bytes, available, fraction, step, volume);
    return;
  }
  // Blocks of 16 frames as BlockWalk (mix_kernels.hpp) says.
  const uint32x4_t offsets[4] = {vmulq_n_u32(vld1q_u32(FRAME_NUMBERS), step),
                                 vmulq_n_u32(vld1q_u32(FRAME_NUMBERS + 4), step),
                                 vmulq_n_u32(vld1q_u32(FRAME_NUMBERS + 8), step),
                                 vmulq_n_u32(vld1q_u32(FRAME_NUMBERS + 12), step)};
  const int16x8_t volumes = vdupq_n_s16(static_cast<int16_t>(volume));
  const uint16x8_t all = vdupq_n_u16(0xFFFF);
  BlockWalk walk = start_walk(available, fraction, step);
  uint32_t k = 0;
  for (; frame_count - k >= 16; k += 16) {
    uint32_t window = block_window(walk);
    add_block_neon(sums + k, bytes + window, block_start(walk, window), offsets,
                   volumes, all, all);
    next_block(walk);
  }
  if (k < frame_count) {
    // The last frames, fewer than 16: the block's other lanes add 0 past the run's end.
    uint32_t window = block_window(walk);
    uint16x8_t count = vdupq_n_u16(static_cast<uint16_t>(frame_count - k));
    uint16x8_t numbers_low = vmovn_high_u32(vmovn_u32(vld1q_u32(FRAME_NUMBERS)),
                                            vld1q_u32(FRAME_NUMBERS + 4));
    uint16x8_t numbers_high = vmovn_high_u32(vmovn_u32(vld1q_u32(FRAME_NUMBERS + 8)),
                                             vld1q_u32(FRAME_NUMBERS + 12));
    add_block_neon(sums + k, bytes + window, block_start(walk, window), offsets,
                   volumes, vcltq_u16(numbers_low, count), vcltq_u16(numbers_high, count));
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
