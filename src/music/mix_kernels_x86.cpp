// The x86-64 paths' inner loops (mix_kernels.hpp). SSE2, which every x86-64 processor has,
// applies the gains four frames at a time; AVX2, compiled here for its own functions and
// used only when the processor reports it, also picks a channel run's bytes sixteen frames
// at a time with one byte shuffle (runs of samples shorter than 16 bytes and steps above
// a byte a frame read a byte at a time, as the portable path).
#include "music/mix_kernels.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

// ---- functions ---------------------------------------------------------------------------

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Low 32 bits of the products of a's lanes with the constant in every lane of b (SSE2 has
// no 32-bit multiply that keeps the low halves; the low half of the unsigned product is
// that of the signed one).
static __m128i multiply_low_sse2(__m128i a, __m128i b) {
  __m128i even = _mm_mul_epu32(a, b);
  __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), b);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// 65535 in the lanes that are negative, 0 elsewhere: added before the shift by 16, it
// makes the shift divide toward zero.
static __m128i toward_zero_sse2(__m128i x) {
  return _mm_add_epi32(x, _mm_srli_epi32(_mm_srai_epi32(x, 31), 16));
}

void apply_gains32_sse2(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                        uint32_t frame_count, int32_t own, int32_t other) {
  const __m128i own_gain = _mm_set1_epi32(own);
  const __m128i other_gain = _mm_set1_epi32(other);
  const __m128i high_halves = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  uint32_t k = 0;
  for (; k + 4 <= frame_count; k += 4) {
    __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left_sums + k));
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_sums + k));
    __m128i left = toward_zero_sse2(
        _mm_add_epi32(multiply_low_sse2(l, own_gain), multiply_low_sse2(r, other_gain)));
    __m128i right = toward_zero_sse2(
        _mm_add_epi32(multiply_low_sse2(l, other_gain), multiply_low_sse2(r, own_gain)));
    // Bits 16-31 of each: the left value in a frame's low 16 bits, the right in its high.
    __m128i frames = _mm_or_si128(_mm_srli_epi32(left, 16), _mm_and_si128(right, high_halves));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), frames);
  }
  apply_gains32_portable(out + 2 * k, left_sums + k, right_sums + k, frame_count - k, own, other);
}

// Adds the bytes of up to 16 frames, read from the 16 at window, to sums[0] to sums[15]:
// frame j reads window[(at + offsets[j]) >> 16] (lanes of offsets_a: frames 0-3 and 8-11,
// of offsets_b: 4-7 and 12-15, the order in which the 32-to-16-bit pack puts them back in
// line). Frames whose lane in keep is 0 add 0.
__attribute__((target("avx2"), always_inline)) static inline void add_block_avx2(
    int32_t* sums, const int8_t* window, uint32_t at, __m256i offsets_a, __m256i offsets_b,
    __m256i volumes, __m256i keep) {
  __m256i start = _mm256_set1_epi32(static_cast<int32_t>(at));
  __m256i index_a = _mm256_srli_epi32(_mm256_add_epi32(start, offsets_a), 16);
  __m256i index_b = _mm256_srli_epi32(_mm256_add_epi32(start, offsets_b), 16);
  __m256i index16 = _mm256_packus_epi32(index_a, index_b);
  __m128i index =
      _mm_packus_epi16(_mm256_castsi256_si128(index16), _mm256_extracti128_si256(index16, 1));
  __m128i picked =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), index);
  // byte x volume fits 16 bits: at most 128 x 64.
  __m256i values = _mm256_and_si256(_mm256_mullo_epi16(_mm256_cvtepi8_epi16(picked), volumes), keep);
  __m256i* at_sums = reinterpret_cast<__m256i*>(sums);
  __m256i low = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(values));
  __m256i high = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(values, 1));
  _mm256_storeu_si256(at_sums, _mm256_add_epi32(_mm256_loadu_si256(at_sums), low));
  _mm256_storeu_si256(at_sums + 1, _mm256_add_epi32(_mm256_loadu_si256(at_sums + 1), high));
}

__attribute__((target("avx2"))) void add_run_avx2(int32_t* sums, uint32_t frame_count,
                                                  const int8_t* bytes, uint32_t available,
                                                  uint32_t fraction, uint32_t step,
                                                  int32_t volume) {
  if (step == 0 || step > 65536 || available < 16) {
    add_run_portable(sums, frame_count, bytes, available, fraction, step, volume);
    return;
  }
  // Blocks of 16 frames as BlockWalk (mix_kernels.hpp) says.
  const __m256i step_lanes = _mm256_set1_epi32(static_cast<int32_t>(step));
  const __m256i offsets_a =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11), step_lanes);
  const __m256i offsets_b =
      _mm256_mullo_epi32(_mm256_setr_epi32(4, 5, 6, 7, 12, 13, 14, 15), step_lanes);
  const __m256i volumes = _mm256_set1_epi16(static_cast<int16_t>(volume));
  BlockWalk walk = start_walk(available, fraction, step);
  uint32_t k = 0;
  for (; frame_count - k >= 16; k += 16) {
    uint32_t window = block_window(walk);
    add_block_avx2(sums + k, bytes + window, block_start(walk, window), offsets_a,
                   offsets_b, volumes, _mm256_set1_epi16(-1));
    next_block(walk);
  }
  if (k < frame_count) {
    // The last frames, fewer than 16: the block's other lanes add 0 past the run's end.
    uint32_t window = block_window(walk);
    const __m256i frame_numbers =
        _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i keep = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(frame_count - k)),
                                      frame_numbers);
    add_block_avx2(sums + k, bytes + window, block_start(walk, window), offsets_a,
                   offsets_b, volumes, keep);
  }
}

__attribute__((target("avx2"))) static __m256i toward_zero_avx2(__m256i x) {
  return _mm256_add_epi32(x, _mm256_srli_epi32(_mm256_srai_epi32(x, 31), 16));
}

__attribute__((target("avx2"))) void apply_gains32_avx2(int16_t* out, const int32_t* left_sums,
                                                        const int32_t* right_sums,
                                                        uint32_t frame_count, int32_t own,
                                                        int32_t other) {
  const __m256i own_gain = _mm256_set1_epi32(own);
  const __m256i other_gain = _mm256_set1_epi32(other);
  uint32_t k = 0;
  for (; k + 8 <= frame_count; k += 8) {
    __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left_sums + k));
    __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right_sums + k));
    __m256i left = toward_zero_avx2(
        _mm256_add_epi32(_mm256_mullo_epi32(l, own_gain), _mm256_mullo_epi32(r, other_gain)));
    __m256i right = toward_zero_avx2(
        _mm256_add_epi32(_mm256_mullo_epi32(l, other_gain), _mm256_mullo_epi32(r, own_gain)));
    // Bits 16-31 of each: the left value in a frame's low 16 bits, the right in its high.
    __m256i frames = _mm256_blend_epi16(_mm256_srli_epi32(left, 16), right, 0xAA);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), frames);
  }
  apply_gains32_portable(out + 2 * k, left_sums + k, right_sums + k, frame_count - k, own, other);
}

#endif
