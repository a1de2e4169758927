// player_bench: renders one pass of a module's song with libopenmpt or libxmp, at their
// simplest interpolation (nearest sample, no filter), to a 48000 Hz signed 16-bit stereo
// WAV, and prints the number of frames made. The format and the file writing are
// tools/render's (tools/common), so that the process CPU times of the three can be set
// side by side.
// Usage: player_bench openmpt|xmp MODULE OUTPUT.wav
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include "tool_files.hpp"

static constexpr int32_t OUTPUT_RATE = 48000;
static constexpr size_t CHUNK_FRAMES = 4800;

// The WAV header for frame_count frames, written over the start of the file.
static void write_header(FILE* out, uint32_t frame_count) {
  uint8_t header[WAV_HEADER_BYTES];
  wav_header(header, frame_count, static_cast<uint32_t>(OUTPUT_RATE));
  std::fseek(out, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, out);
}

// One pass of the song through libopenmpt: no repeat, filter length 1 (nearest sample).
static long render_openmpt(const std::vector<uint8_t>& image, FILE* out) {
  openmpt_module* module = openmpt_module_create_from_memory2(
      image.data(), image.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!module) return -1;
  openmpt_module_set_repeat_count(module, 0);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  int16_t frames[CHUNK_FRAMES * 2];
  long total = 0;
  for (;;) {
    size_t made = openmpt_module_read_interleaved_stereo(module, OUTPUT_RATE, CHUNK_FRAMES, frames);
    if (made == 0) break;
    if (!write_wav_frames(out, frames, made)) return -1;
    total += static_cast<long>(made);
  }
  openmpt_module_destroy(module);
  return total;
}

// One pass of the song through libxmp: nearest-neighbour interpolation, 16-bit stereo;
// the pass ends when the player reports its first loop.
static long render_xmp(std::vector<uint8_t>& image, FILE* out) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, image.data(), static_cast<long>(image.size())) != 0)
    return -1;
  if (xmp_start_player(context, OUTPUT_RATE, 0) != 0) return -1;
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  int16_t frames[CHUNK_FRAMES * 2];
  long total = 0;
  while (xmp_play_buffer(context, frames, static_cast<int>(sizeof frames), 1) == 0) {
    if (!write_wav_frames(out, frames, CHUNK_FRAMES)) return -1;
    total += static_cast<long>(CHUNK_FRAMES);
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return total;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: player_bench openmpt|xmp MODULE OUTPUT.wav\n");
    return 2;
  }
  bool openmpt = std::strcmp(argv[1], "openmpt") == 0;
  if (!openmpt && std::strcmp(argv[1], "xmp") != 0) return 2;
  std::vector<uint8_t> image;
  if (!read_file(argv[2], image)) {
    std::fprintf(stderr, "player_bench: cannot read %s\n", argv[2]);
    return 1;
  }
  FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 1;
  write_header(out, 0);
  long frames = openmpt ? render_openmpt(image, out) : render_xmp(image, out);
  if (frames < 0) {
    std::fprintf(stderr, "player_bench: %s cannot play %s\n", argv[1], argv[2]);
    return 1;
  }
  write_header(out, static_cast<uint32_t>(frames));
  std::fclose(out);
  std::printf("%ld\n", frames);
  return 0;
}
