// modc SCORE OUTPUT: compiles a text score into a tracker module file.
// A bad score is reported as "SCORE:LINE: message" on stderr ("SCORE: message" for a
// fault of the score as a whole), exit status 1, and no output is written.
#include "modc.hpp"
#include "text_source.hpp"

static bool compile_module(std::string_view text, std::vector<uint8_t>& bytes,
                           CompileError& error) {
  Score score;
  if (!compile_score(text, score, error)) return false;
  bytes = encode_module(score);
  return true;
}

int main(int argc, char** argv) { return run_compiler(argc, argv, "modc SCORE OUTPUT", compile_module); }
