// The fuzz entry: loads any byte image as a module and, when it loads, plays and mixes it
// for a bounded number of frames, checking the player's bounds after every step. The image
// arrives in a heap block of exactly its size, so that the address sanitizer catches a
// read even one byte past its end; a broken bound traps.
//
// Every mixer path this build and processor can run (portable, SSE2, AVX2, NEON: the
// mixer's own use_mix_path) plays each image in turn, so that the sanitizers see the code
// that a processor without the fastest path runs; the paths must make the same bytes, or
// the entry traps. The mixer's frame-by-frame form (mix_frame, which make_frames falls
// back on for a player outside what its runs rely on) then plays the image once more.
// The path that make_frames starts with is put back at the end.
//
// Play schedule, the same for every image and path:
//   1. NATURAL_FRAMES frames from make_frames in blocks of varying length, so that the
//      mixer's own tick clock processes the ticks (5 at the start tempo, 9 at the
//      fastest);
//   2. EXTRA_TICKS further ticks, each processed directly and followed by 1 to 23 frames,
//      so that the song runs through some hundred rows, every effect's tick actions and
//      the row advance included, in a small fraction of the time that real playing takes.
// The frame-by-frame pass runs step 2 only, with mix_frame for the frames.
#include <cstddef>
#include <cstdint>

#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/replayer.hpp"
#include "player_bounds.hpp"

// ---- constants ---------------------------------------------------------------------------

static constexpr uint32_t NATURAL_FRAMES = 4000;   // 83 ms at 48000 frames/s
static constexpr int EXTRA_TICKS = 700;            // about 116 rows at speed 6
static constexpr uint32_t MAX_CHUNK_FRAMES = 509;  // longest single make_frames call

// ---- program-wide state ------------------------------------------------------------------

static int16_t fuzz_frames[2 * MAX_CHUNK_FRAMES];

// ---- functions ---------------------------------------------------------------------------

static void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Every pointer and count that the mixer and the replayer rely on stays within its range.
static void check_player(const uint8_t* image, size_t size) {
  require(broken_player_bound(module_player, image, size) == nullptr);
}

// FNV-1a over the frames made, so that the paths' outputs can be compared.
static uint64_t digest_frames(uint64_t digest, const int16_t* frames, uint32_t frame_count) {
  for (uint32_t i = 0; i < 2 * frame_count; ++i) {
    digest ^= static_cast<uint16_t>(frames[i]);
    digest *= 0x100000001b3ull;
  }
  return digest;
}

// The schedule on one path; the digest of every frame made. The image is loaded afresh,
// so that every path starts from the same player.
static uint64_t play_on_path(MixPath path, const uint8_t* image, size_t size) {
  require(use_mix_path(path));
  require(load_module_image(image, size));
  check_player(image, size);
  uint64_t digest = 0xcbf29ce484222325ull;
  uint32_t made = 0;
  for (uint32_t chunk = 1; made < NATURAL_FRAMES; chunk = chunk * 5 % MAX_CHUNK_FRAMES + 1) {
    make_frames(fuzz_frames, chunk);
    digest = digest_frames(digest, fuzz_frames, chunk);
    made += chunk;
    check_player(image, size);
  }
  for (int t = 0; t < EXTRA_TICKS; ++t) {
    process_tick();
    const uint32_t chunk = 1 + static_cast<uint32_t>(t * 7 % 23);
    make_frames(fuzz_frames, chunk);
    digest = digest_frames(digest, fuzz_frames, chunk);
    check_player(image, size);
  }
  return digest;
}

// Step 2 of the schedule with the frame-by-frame mixer.
static void play_frame_by_frame(const uint8_t* image, size_t size) {
  require(load_module_image(image, size));
  for (int t = 0; t < EXTRA_TICKS; ++t) {
    process_tick();
    const uint32_t chunk = 1 + static_cast<uint32_t>(t * 7 % 23);
    for (uint32_t k = 0; k < chunk; ++k) {
      int64_t left = 0;
      int64_t right = 0;
      mix_frame(module_player, left, right);
    }
    check_player(image, size);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* image, size_t size) {
  if (!load_module_image(image, size)) {
    require(active_player.load() == nullptr);
    return 0;
  }
  require(active_player.load() == &module_player);
  check_player(image, size);

  const MixPath start_path = current_mix_path();
  static constexpr MixPath PATHS[] = {MixPath::PORTABLE, MixPath::SSE2, MixPath::AVX2,
                                      MixPath::NEON};
  bool first = true;
  uint64_t expected = 0;
  for (MixPath path : PATHS) {
    if (!mix_path_available(path)) continue;
    const uint64_t digest = play_on_path(path, image, size);
    if (first) expected = digest;
    require(digest == expected);
    first = false;
  }
  require(use_mix_path(start_path));
  play_frame_by_frame(image, size);

  active_player.store(nullptr);
  return 0;
}
