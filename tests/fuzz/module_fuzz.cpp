// The fuzz entry: loads any byte image as a module and, when it loads, plays and mixes it
// for a bounded number of frames, checking the player's bounds after every step. The image
// arrives in a heap block of exactly its size, so that the address sanitizer catches a
// read even one byte past its end; a broken bound traps.
//
// Play schedule, the same for every image:
//   1. NATURAL_FRAMES frames from make_frames in blocks of varying length, so that the
//      mixer's own tick clock processes the ticks (5 at the start tempo, 9 at the
//      fastest);
//   2. EXTRA_TICKS further ticks, each processed directly and followed by 1 to 23 frames,
//      so that the song runs through some hundred rows, every effect's tick actions and
//      the row advance included, in a small fraction of the time that real playing takes.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* image, size_t size) {
  if (!load_module_image(image, size)) {
    require(active_player.load() == nullptr);
    return 0;
  }
  require(active_player.load() == &module_player);
  check_player(image, size);

  uint32_t made = 0;
  for (uint32_t chunk = 1; made < NATURAL_FRAMES; chunk = chunk * 5 % MAX_CHUNK_FRAMES + 1) {
    make_frames(fuzz_frames, chunk);
    made += chunk;
    check_player(image, size);
  }
  for (int t = 0; t < EXTRA_TICKS; ++t) {
    process_tick();
    make_frames(fuzz_frames, 1 + static_cast<uint32_t>(t * 7 % 23));
    check_player(image, size);
  }

  active_player.store(nullptr);
  return 0;
}
