// bmpc SOURCE OUTPUT: compiles one pixel-art text source into a BMP file.
// A bad source is reported as "SOURCE:LINE: message" on stderr ("SOURCE:
// message" for a fault of the file as a whole), exit status 1, and no output
// is written.
#include "bmpc.hpp"
#include "text_source.hpp"

static bool compile_image(std::string_view text, std::vector<uint8_t>& bytes,
                          CompileError& error) {
  ImageSource image;
  if (!parse_image_source(text, image, error)) return false;
  bytes = encode_bmp(image);
  return true;
}

int main(int argc, char** argv) { return run_compiler(argc, argv, "bmpc SOURCE OUTPUT", compile_image); }
