// mixer_bench: how fast the replayer and mixer make frames of the embedded module, as
// nanoseconds per frame and as a multiple of real time (48000 frames a second), made in
// requests of a chosen size by a chosen mixer path (the best one the processor has unless
// told). Usage: mixer_bench [seconds of music] [frames per request] [portable|sse2|avx2|neon]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music/mixer.hpp"
#include "music/module.hpp"

static const char* const PATH_NAMES[] = {"portable", "sse2", "avx2", "neon"};

int main(int argc, char** argv) {
  long seconds = argc > 1 ? std::atol(argv[1]) : 600;
  long request = argc > 2 ? std::atol(argv[2]) : 1920;  // 40 ms
  if (seconds <= 0 || request <= 0 || !load_module()) return 1;
  if (argc > 3) {
    int named = -1;
    for (int i = 0; i < 4; ++i) {
      if (!std::strcmp(argv[3], PATH_NAMES[i])) named = i;
    }
    if (named < 0 || !use_mix_path(static_cast<MixPath>(named))) {
      std::fprintf(stderr, "mixer_bench: no mixer path %s here\n", argv[3]);
      return 1;
    }
  }
  std::vector<int16_t> out(static_cast<size_t>(2 * request));
  long frames = seconds * 48000;
  long checksum = 0;
  auto start = std::chrono::steady_clock::now();
  for (long made = 0; made < frames; made += request) {
    make_frames(out.data(), static_cast<uint32_t>(request));
    checksum += out[0];
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %ld s of music in %.3f s: %.1f ns per frame, %.0f x real time (checksum %ld)\n",
              PATH_NAMES[static_cast<int>(current_mix_path())], seconds, elapsed,
              elapsed * 1e9 / static_cast<double>(frames), static_cast<double>(seconds) / elapsed,
              checksum);
  return 0;
}
