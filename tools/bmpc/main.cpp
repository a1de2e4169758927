// bmpc SOURCE OUTPUT: compiles one pixel-art text source into a BMP file.
// A bad source is reported as "SOURCE:LINE: message" on stderr ("SOURCE:
// message" for a fault of the file as a whole), exit status 1, and no output
// is written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bmpc.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bmpc SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  ImageSource image;
  CompileError error;
  if (!parse_image_source(text.str(), image, error)) {
    if (error.line > 0)
      std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", argv[1], error.message.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = encode_bmp(image);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
