// modc SCORE OUTPUT: compiles a text score into a tracker module file.
// A bad score is reported as "SCORE:LINE: message" on stderr, exit status 1,
// and no output is written.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "modc.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: modc SCORE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  Score score;
  CompileError error;
  if (!compile_score(text.str(), score, error)) {
    std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = encode_module(score);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
