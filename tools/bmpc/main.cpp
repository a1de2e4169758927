// bmpc SOURCE OUTPUT: compiles one pixel-art text source into a BMP file.
// A bad source is reported as "SOURCE:LINE: message" on stderr ("SOURCE:
// message" for a fault of the file as a whole), exit status 1, and no output
// is written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpc.hpp"
#include "tool_files.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bmpc SOURCE OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> source;
  if (!read_file(argv[1], source)) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  const std::string text(source.begin(), source.end());

  ImageSource image;
  CompileError error;
  if (!parse_image_source(text, image, error)) {
    if (error.line > 0)
      std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", argv[1], error.message.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = encode_bmp(image);
  if (!write_file(argv[2], bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
