// icon: the program's icon, made from the front of the box picture compiled into the
// program (the first 64 x 96 frame of the box image), centred on a transparent square of
// 96 x 96 and scaled by nearest neighbour to SIZE x SIZE pixels, written as a PNG.
//
//   icon SIZE OUT.png      (SIZE from 16 to 512)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "embedded.hpp"
#include "tool_messages.hpp"
#include "tool_output.hpp"

constexpr int FRAME_WIDTH = 64;   // the box picture's front frame, top-left at (0, 0)
constexpr int FRAME_HEIGHT = 96;
constexpr int CANVAS = 96;        // the square the frame stands in, before scaling
constexpr int MIN_SIZE = 16;
constexpr int MAX_SIZE = 512;

// stb's writer hands the PNG over in pieces; they are gathered here.
static void append_bytes(void* context, void* data, int size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  static_cast<std::vector<uint8_t>*>(context)->insert(
      static_cast<std::vector<uint8_t>*>(context)->end(), bytes, bytes + size);
}

[[noreturn]] static void write_failed() {
  if (stop_signal) end_for_stop_signal("icon");
  std::fprintf(stderr, "icon: %s\n", output_failure());
  std::exit(1);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon SIZE OUT.png\n");
    return 2;
  }
  char* end = nullptr;
  const long size = std::strtol(argv[1], &end, 10);
  if (*end || size < MIN_SIZE || size > MAX_SIZE) {
    std::fprintf(stderr, "icon: SIZE must be a whole number from 16 to 512, not %s\n",
                 shown(argv[1]).c_str());
    return 2;
  }
  catch_stop_signals();
  if (!plan_output(argv[2])) write_failed();
  int width = 0, height = 0, components = 0;
  uint8_t* picture = stbi_load_from_memory(cube_bmp, cube_bmp_size, &width, &height,
                                           &components, 4);
  if (!picture || width < FRAME_WIDTH || height < FRAME_HEIGHT) {
    std::fprintf(stderr, "icon: the box picture cannot be read\n");
    return 1;
  }

  // The frame in the middle of the square; the margins left and right are transparent.
  std::vector<uint8_t> canvas(CANVAS * CANVAS * 4, 0);
  const int left = (CANVAS - FRAME_WIDTH) / 2;
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    std::memcpy(&canvas[(y * CANVAS + left) * 4], &picture[y * width * 4], FRAME_WIDTH * 4);
  stbi_image_free(picture);

  const int side = static_cast<int>(size);
  std::vector<uint8_t> icon(static_cast<size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // The source pixel whose cell holds the centre of this one.
      const int sx = (2 * x + 1) * CANVAS / (2 * side);
      const int sy = (2 * y + 1) * CANVAS / (2 * side);
      std::memcpy(&icon[(static_cast<size_t>(y) * side + x) * 4], &canvas[(sy * CANVAS + sx) * 4], 4);
    }
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(append_bytes, &png, side, side, 4, icon.data(), side * 4)) {
    std::fprintf(stderr, "icon: the PNG cannot be made\n");
    return 1;
  }
  if (stop_signal) end_for_stop_signal("icon");
  if (!create_output() || !write_output(png.data(), png.size())) write_failed();
  if (stop_signal) end_for_stop_signal("icon");
  if (!commit_output()) write_failed();
  return 0;
}
