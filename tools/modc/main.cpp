// modc SCORE OUTPUT: compiles a text score into a tracker module file.
// A bad score is reported as "SCORE:LINE: message" on stderr, exit status 1,
// and no output is written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "modc.hpp"
#include "tool_files.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: modc SCORE OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> source;
  if (!read_file(argv[1], source)) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  const std::string text(source.begin(), source.end());

  Score score;
  CompileError error;
  if (!compile_score(text, score, error)) {
    std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = encode_module(score);
  if (!write_file(argv[2], bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
