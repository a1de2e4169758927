#pragma once
// What the two asset compilers (bmpc, modc) share: the error they report, the few ways
// they cut a line of text, and the whole of their main.
//   source: the text file a compiler reads (a pixel-art image, a score)
//   word: a run of characters between blanks (spaces or tabs)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where and why a source was rejected; line counts from 1 (0: the file as a whole).
struct CompileError {
  int line = 0;
  std::string message;
};

// Sets error to line and message and returns false, so that a parser can end with
// `return fail(error, line, "...")`.
bool fail(CompileError& error, int line, std::string message);
// s without the blanks at either end (and a '\r' at its end).
std::string_view trim(std::string_view s);
// The words of line, in order.
std::vector<std::string_view> split_words(std::string_view line);
// The whole of word as a number in base; false for an empty word, a sign or digit out of
// place, or a value outside int32_t.
bool parse_int(std::string_view word, int base, int32_t& value);

// The largest source a compiler reads: far above any picture (4096 x 4096 pixels are
// 16.8 MB of pixel rows) or score (128 patterns of 64 rows are under 1 MB) with their
// comments, so that a larger file is no source.
constexpr uint64_t MAX_SOURCE_BYTES = 64ull << 20;

// A compiler's work: the output file's bytes from the source text, or false with error set.
using CompileSource = bool (*)(std::string_view text, std::vector<uint8_t>& bytes,
                               CompileError& error);
// The main of a compiler whose command line is `usage` (its name, then two paths, SOURCE
// OUTPUT). A bad source is reported on stderr as "SOURCE:LINE: message" ("SOURCE:
// message" for a fault of the file as a whole), the message as tool_messages.hpp shows
// it, exit status 1, and no output is written; 1 as well when a file cannot be read or
// written ("NAME: cannot write OUTPUT: reason"), when the source is not a regular file
// (a FIFO, a device) or is larger than MAX_SOURCE_BYTES, 2 for a wrong command line. The output appears whole or not at all (tool_output.hpp);
// a stop signal ends the compiler with 128 + its number.
int run_compiler(int argc, char** argv, const char* usage, CompileSource compile);
