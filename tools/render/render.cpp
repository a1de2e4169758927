// render: plays a module offline, without a sound server, and writes what the program's
// write callback would hand to the stream: the frames that make_frames makes, from the
// first frame after the module is loaded, as a 48000 Hz signed 16-bit stereo WAV.
// With --rows it also prints every change of the song position as
//   <frame> <order position> <pattern> <row>
// where <frame> is the number (from 0) of the frame whose tick brought the change.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "music/mixer.hpp"
#include "music/module.hpp"
#include "tool_files.hpp"

static constexpr uint32_t CHUNK_FRAMES = 4800;

// The largest image that a module can be: the 1084-byte header, 256 patterns (an order
// entry is one byte, so no pattern past 255 is ever played) of 31 channels (the most the
// signatures the player takes name) at 256 bytes per channel, and 31 samples of at most
// 65535 words each (a sample's length is a 16-bit word count). The player never reads a
// byte past this, so a larger file is no module, and reading it whole would only cost
// memory.
static constexpr uint64_t MAX_MODULE_BYTES =
    1084 + 256ull * 31 * 256 + 31ull * 65535 * 2;  // 6,095,870
static void usage() {
  std::fprintf(stderr,
               "usage: render [--module FILE] [--rows] SECONDS OUTPUT.wav\n"
               "  renders SECONDS of the embedded module (or of FILE) to a 48000 Hz 16-bit\n"
               "  stereo WAV; --rows prints each song position change as\n"
               "  'frame order pattern row'; OUTPUT '-' writes no WAV.\n");
}

int main(int argc, char** argv) {
  const char* module_path = nullptr;
  bool print_rows = false;
  const char* positional[2] = {nullptr, nullptr};
  int positional_count = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--module") && i + 1 < argc) {
      module_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--rows")) {
      print_rows = true;
    } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage();
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      std::fprintf(stderr, "render: unknown option %s\n", argv[i]);
      usage();
      return 2;
    } else if (positional_count < 2) {
      positional[positional_count++] = argv[i];
    } else {
      usage();
      return 2;
    }
  }
  if (positional_count != 2) {
    usage();
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(positional[0], &end);
  if (errno || *end || !(seconds > 0.0) || seconds > 3600.0) {
    std::fprintf(stderr, "render: SECONDS must be a number above 0 and at most 3600, not %s\n",
                 positional[0]);
    return 2;
  }
  uint32_t frame_count = static_cast<uint32_t>(std::lround(seconds * OUTPUT_RATE));

  std::vector<uint8_t> image;  // outlives the player, which points into it
  if (module_path) {
    // Looked at before it is opened: opening a FIFO without a writer would wait for ever.
    struct stat info;
    if (stat(module_path, &info) != 0) {
      std::fprintf(stderr, "render: cannot read %s: %s\n", module_path, std::strerror(errno));
      return 1;
    }
    if (!S_ISREG(info.st_mode)) {
      std::fprintf(stderr, "render: %s is not a regular file\n", module_path);
      return 1;
    }
    if (static_cast<uint64_t>(info.st_size) > MAX_MODULE_BYTES) {
      std::fprintf(stderr,
                   "render: %s is larger than any module can be (%llu bytes: header, 256 "
                   "patterns of 31 channels, 31 samples of 65535 words)\n",
                   module_path, static_cast<unsigned long long>(MAX_MODULE_BYTES));
      return 1;
    }
    if (!read_file(module_path, image)) {
      std::fprintf(stderr, "render: cannot read %s: %s\n", module_path, std::strerror(errno));
      return 1;
    }
    if (!load_module_image(image.data(), image.size())) {
      std::fprintf(stderr, "render: %s is not a module the player can play\n", module_path);
      return 1;
    }
  } else if (!load_module()) {
    std::fprintf(stderr, "render: the embedded module is not one the player can play\n");
    return 1;
  }

  const char* wav_path = positional[1];
  FILE* out = nullptr;
  if (std::strcmp(wav_path, "-") != 0) {
    out = std::fopen(wav_path, "wb");
    if (!out) {
      std::fprintf(stderr, "render: cannot write %s: %s\n", wav_path, std::strerror(errno));
      return 1;
    }
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, frame_count, OUTPUT_RATE);
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
      std::fprintf(stderr, "render: cannot write %s\n", wav_path);
      return 1;
    }
  }

  static int16_t frames[CHUNK_FRAMES * 2];
  SongPosition last = {-1, -1, -1};
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  for (uint32_t made = 0; made < frame_count;) {
    uint32_t chunk = frame_count - made < CHUNK_FRAMES ? frame_count - made : CHUNK_FRAMES;
    if (print_rows) {
      // One frame at a time, so that each change is seen at the frame that brought it;
      // the frames are the same as in larger calls (the block boundaries move, the
      // stream of frames does not).
      for (uint32_t i = 0; i < chunk; ++i) {
        make_frames(*player, frames + 2 * i, 1);
        SongPosition now = read_song_position(*player);
        if (now.order != last.order || now.pattern != last.pattern || now.row != last.row) {
          std::printf("%u %d %d %d\n", made + i, now.order, now.pattern, now.row);
          last = now;
        }
      }
    } else {
      make_frames(*player, frames, chunk);
    }
    if (out && !write_wav_frames(out, frames, chunk)) {
      std::fprintf(stderr, "render: cannot write %s\n", wav_path);
      return 1;
    }
    made += chunk;
  }
  if (out && std::fclose(out) != 0) {
    std::fprintf(stderr, "render: cannot write %s\n", wav_path);
    return 1;
  }
  return 0;
}
