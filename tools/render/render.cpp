// render: plays a module offline, without a sound server, and writes what the program's
// write callback would hand to the stream: the frames that make_frames makes, from the
// first frame after the module is loaded, as a 48000 Hz signed 16-bit stereo WAV.
// With --rows it also prints every change of the song position as
//   <frame> <order position> <pattern> <row>
// where <frame> is the number (from 0) of the frame whose tick brought the change.
//
// Exit status: 0 done; 1 when the module or the output cannot be used (the output is
// written under a partial name and removed again, tool_output.hpp); 2 for a command line
// it does not take; 128 + the signal's number when a stop signal ends it. A module image
// shorter than its layout is played as the player plays it (what is missing as empty
// cells and cut samples), with one line on stderr that says so.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/module_layout.hpp"
#include "tool_files.hpp"
#include "tool_messages.hpp"
#include "tool_numbers.hpp"
#include "tool_output.hpp"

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

// An argument that starts like a negative number is a (bad) SECONDS, not an option.
static bool looks_like_number(const char* argument) {
  return argument[0] == '-' &&
         ((argument[1] >= '0' && argument[1] <= '9') || argument[1] == '.');
}

static uint16_t read_u16(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// The bytes that a module's layout says it holds: the header, every pattern that the
// order table names and every sample's words. The player reads a shorter image as far as
// it goes (cells past its end empty, samples cut at its end).
static uint64_t layout_bytes(const uint8_t* image, const ModulePlayer& player) {
  uint64_t bytes = PATTERN_DATA_AT + static_cast<uint64_t>(player.pattern_count) *
                                         static_cast<uint64_t>(player.channel_count) *
                                         ROWS_PER_PATTERN * CELL_BYTES;
  for (int i = 0; i < SAMPLE_COUNT; ++i)
    bytes += 2ull * read_u16(image + SAMPLE_HEADERS_AT + i * SAMPLE_HEADER_BYTES +
                             HEADER_LENGTH_AT);
  return bytes;
}

// Ends with a stop signal's status when one has come.
static void stop_if_asked() {
  if (stop_signal) end_for_stop_signal("render");
}

[[noreturn]] static void write_failed() {
  stop_if_asked();
  std::fprintf(stderr, "render: %s\n", output_failure());
  std::exit(1);
}

int main(int argc, char** argv) {
  const char* module_path = nullptr;
  bool print_rows = false;
  const char* positional[2] = {nullptr, nullptr};
  int positional_count = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--module")) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "render: --module needs a value: the FILE of the module to play\n");
        return 2;
      }
      module_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--rows")) {
      print_rows = true;
    } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage();
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != 0 && !looks_like_number(argv[i])) {
      std::fprintf(stderr, "render: unknown option %s\n", shown(argv[i]).c_str());
      usage();
      return 2;
    } else if (positional_count < 2) {
      positional[positional_count++] = argv[i];
    } else {
      std::fprintf(stderr, "render: one argument too many: %s (SECONDS and OUTPUT come once)\n",
                   shown(argv[i]).c_str());
      return 2;
    }
  }
  if (positional_count != 2) {
    std::fprintf(stderr, "render: %s\n",
                 positional_count == 0 ? "SECONDS and OUTPUT.wav are missing"
                                       : "OUTPUT.wav is missing");
    usage();
    return 2;
  }
  double seconds = 0.0;
  if (!parse_decimal(positional[0], seconds)) {
    std::fprintf(stderr, "render: SECONDS must be a decimal number, not %s\n",
                 shown(positional[0]).c_str());
    return 2;
  }
  if (!(seconds > 0.0) || seconds > 3600.0) {
    std::fprintf(stderr, "render: SECONDS must be a number above 0 and at most 3600, not %s\n",
                 shown(positional[0]).c_str());
    return 2;
  }
  uint32_t frame_count = static_cast<uint32_t>(std::lround(seconds * OUTPUT_RATE));
  if (frame_count == 0) {
    std::fprintf(stderr,
                 "render: SECONDS must make at least one frame (1/%u s, rounded), not %s\n",
                 OUTPUT_RATE, shown(positional[0]).c_str());
    return 2;
  }

  // The output is judged, and its partial file made, before any work.
  catch_stop_signals();
  const char* wav_path = positional[1];
  const bool write_wav = std::strcmp(wav_path, "-") != 0;
  if (write_wav && (!plan_output(wav_path) || !create_output())) write_failed();

  std::vector<uint8_t> image;  // outlives the player, which points into it
  if (module_path) {
    // Looked at before it is opened: opening a FIFO without a writer would wait for ever.
    struct stat info;
    if (stat(module_path, &info) != 0) {
      std::fprintf(stderr, "render: cannot read %s: %s\n", module_path, std::strerror(errno));
      discard_output();
      return 1;
    }
    if (!S_ISREG(info.st_mode)) {
      std::fprintf(stderr, "render: %s is not a regular file\n", module_path);
      discard_output();
      return 1;
    }
    if (static_cast<uint64_t>(info.st_size) > MAX_MODULE_BYTES) {
      std::fprintf(stderr,
                   "render: %s is larger than any module can be (%llu bytes: header, 256 "
                   "patterns of 31 channels, 31 samples of 65535 words)\n",
                   module_path, static_cast<unsigned long long>(MAX_MODULE_BYTES));
      discard_output();
      return 1;
    }
    if (!read_file(module_path, image)) {
      stop_if_asked();
      std::fprintf(stderr, "render: cannot read %s: %s\n", module_path, std::strerror(errno));
      discard_output();
      return 1;
    }
    if (!load_module_image(image.data(), image.size())) {
      std::fprintf(stderr, "render: %s is not a module the player can play\n", module_path);
      discard_output();
      return 1;
    }
    const uint64_t needed = layout_bytes(image.data(), *active_player.load());
    if (image.size() < needed)
      std::fprintf(stderr,
                   "render: %s is %zu bytes, shorter than the %llu its layout needs; what is "
                   "missing plays as empty rows and cut samples\n",
                   module_path, image.size(), static_cast<unsigned long long>(needed));
  } else if (!load_module()) {
    std::fprintf(stderr, "render: the embedded module is not one the player can play\n");
    discard_output();
    return 1;
  }

  if (write_wav) {
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, frame_count, OUTPUT_RATE);
    if (!write_output(header, sizeof header)) write_failed();
  }

  static int16_t frames[CHUNK_FRAMES * 2];
  static uint8_t bytes[CHUNK_FRAMES * 4];
  SongPosition last = {-1, -1, -1};
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  for (uint32_t made = 0; made < frame_count;) {
    stop_if_asked();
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
    if (write_wav) {
      wav_frame_bytes(frames, chunk, bytes);
      if (!write_output(bytes, 4 * static_cast<size_t>(chunk))) write_failed();
    }
    made += chunk;
  }
  stop_if_asked();
  if (write_wav && !commit_output()) write_failed();
  return 0;
}
