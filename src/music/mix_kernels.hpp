#pragma once
// The mixer's inner loops, one set per path (see mixer.hpp), for mixer.cpp alone.
//   channel run: frames over which one channel reads bytes[(fraction + k x step) >> 16] for
//                frame k, every read inside its sample
//   side sums:   per frame, byte x mix volume summed over the channels of one side
//
// add_run_*: adds bytes[(fraction + k x step) >> 16] x volume to sums[k] for k below
//   frame_count. Needs fraction <= 65535, step <= MAX_RUN_STEP, 0 <= volume <= 64 and
//   frame_count <= MAX_RUN_FRAMES; every read lies below bytes + available, and the wide
//   paths read nothing at or past it. The wide paths add 0 to up to SUMS_SLACK - 1 entries
//   past sums + frame_count (the last block of 16 frames of a run, whole).
// apply_gains32_*: out[2k] and out[2k + 1], the frame values of left = L x own + R x other
//   and right = L x other + R x own (L = left_sums[k], R = right_sums[k]), each divided
//   by 65536 toward zero and kept to its low 16 bits. Needs both to stay in the 32-bit
//   range, which mixer.cpp checks from the channel count before it calls them.
#include <cstdint>

// Largest step a run takes: 128 bytes a frame (the replayer's largest is 73). It keeps
// fraction + 256 x step within 32 bits, so the kernels may count in 32-bit lanes over
// blocks of up to 256 frames.
constexpr uint32_t MAX_RUN_STEP = 1u << 23;
// Longest run, in frames: above the longest tick (3750 frames at tempo 32, 48000 Hz).
constexpr uint32_t MAX_RUN_FRAMES = 4096;
// Entries of room past a run's side sums for the wide paths' last block.
constexpr uint32_t SUMS_SLACK = 16;

// Where the wide paths' blocks of 16 frames read, block after block, when a run moves at
// most one byte a frame: sixteen frames then read within 16 bytes from the first one's,
// (fraction + 15 x step) >> 16 <= 15. A block's window of 16 bytes starts at that byte, or
// ends at the run's last byte when fewer are left (the distance then joins the fraction),
// so that no read passes the end.
struct BlockWalk {
  uint32_t offset;       // whole bytes from the run's first byte to the block's first read
  uint32_t fraction;     // of that read, 1/65536 byte
  uint32_t last_window;  // available - 16: the last window inside the run
  uint32_t block_step;   // 16 x step
};

inline BlockWalk start_walk(uint32_t available, uint32_t fraction, uint32_t step) {
  return BlockWalk{0, fraction, available - 16, 16 * step};
}
// The offset of the block's window from the run's first byte.
inline uint32_t block_window(const BlockWalk& walk) {
  return walk.offset <= walk.last_window ? walk.offset : walk.last_window;
}
// The block's first read from its window, in 1/65536 bytes.
inline uint32_t block_start(const BlockWalk& walk, uint32_t window) {
  return walk.fraction + ((walk.offset - window) << 16);
}
inline void next_block(BlockWalk& walk) {
  uint32_t next = walk.fraction + walk.block_step;
  walk.offset += next >> 16;
  walk.fraction = next & 65535;
}

void add_run_portable(int32_t* sums, uint32_t frame_count, const int8_t* bytes,
                      uint32_t available, uint32_t fraction, uint32_t step, int32_t volume);
void apply_gains32_portable(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                            uint32_t frame_count, int32_t own, int32_t other);

#if defined(__x86_64__)
void apply_gains32_sse2(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                        uint32_t frame_count, int32_t own, int32_t other);
void add_run_avx2(int32_t* sums, uint32_t frame_count, const int8_t* bytes,
                  uint32_t available, uint32_t fraction, uint32_t step, int32_t volume);
void apply_gains32_avx2(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                        uint32_t frame_count, int32_t own, int32_t other);
bool cpu_has_avx2();
#endif

#if defined(__aarch64__)
void add_run_neon(int32_t* sums, uint32_t frame_count, const int8_t* bytes,
                  uint32_t available, uint32_t fraction, uint32_t step, int32_t volume);
void apply_gains32_neon(int16_t* out, const int32_t* left_sums, const int32_t* right_sums,
                        uint32_t frame_count, int32_t own, int32_t other);
#endif
