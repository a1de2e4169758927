// mixer_micro: Google Benchmark micro-benchmarks of the replayer and the mixer on the
// embedded module, each from a copy of the player taken at a chosen second of the song:
//   process_tick  one tick, run tick after tick through the song; its items are the
//                 frames the ticks cover (a tick is samples_per_tick frames)
//   mix_frame     one frame of every channel; the copy is put back every tick's worth of
//                 frames so that the channels keep the notes they play at that second
//   make_frames   frames as the write callback makes them, ticks included
//   make_frames_on_path  the same on one mixer path (0 portable, 1 SSE2, 2 AVX2, 3 NEON)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/replayer.hpp"

static ModulePlayer snapshot;

// Loads the embedded module and plays it on to the given second; keeps a copy there.
static bool prepare(int64_t second) {
  if (!load_module()) return false;
  std::vector<int16_t> out(2 * 4800);
  for (int64_t made = 0; made < second * 48000; made += 4800) make_frames(out.data(), 4800);
  std::memcpy(&snapshot, &module_player, sizeof snapshot);
  return true;
}

static void bm_process_tick(benchmark::State& state) {
  if (!prepare(state.range(0))) {
    state.SkipWithError("the embedded module does not load");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    process_tick();
    frames += module_player.samples_per_tick;
    benchmark::DoNotOptimize(module_player.channels[0].step);
  }
  // Items are the frames the ticks cover: items_per_second is frames per CPU second.
  state.SetItemsProcessed(frames);
}

static void bm_mix_frame(benchmark::State& state) {
  if (!prepare(state.range(0))) {
    state.SkipWithError("the embedded module does not load");
    return;
  }
  int64_t left = 0, right = 0;
  int32_t until_reset = snapshot.samples_per_tick;
  for (auto _ : state) {
    mix_frame(module_player, left, right);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    if (--until_reset == 0) {
      std::memcpy(&module_player, &snapshot, sizeof snapshot);
      until_reset = snapshot.samples_per_tick;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

static void bm_make_frames(benchmark::State& state) {
  if (!prepare(state.range(0))) {
    state.SkipWithError("the embedded module does not load");
    return;
  }
  constexpr uint32_t REQUEST = 1920;  // 40 ms, the stream's target length
  std::vector<int16_t> out(2 * REQUEST);
  for (auto _ : state) {
    make_frames(out.data(), REQUEST);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * REQUEST);
}

static void bm_make_frames_on_path(benchmark::State& state) {
  MixPath path = static_cast<MixPath>(state.range(1));
  if (!use_mix_path(path)) {
    state.SkipWithError("this build or processor has no such path");
    return;
  }
  bm_make_frames(state);
  use_mix_path(best_mix_path());
}

BENCHMARK(bm_process_tick)->Arg(0)->Arg(30)->Arg(60)->Arg(90);
BENCHMARK(bm_mix_frame)->Arg(0)->Arg(30)->Arg(60)->Arg(90);
BENCHMARK(bm_make_frames)->Arg(0)->Arg(60);
BENCHMARK(bm_make_frames_on_path)->Args({60, 0})->Args({60, 1})->Args({60, 2})->Args({60, 3});
BENCHMARK_MAIN();
