/*
 * Cuts source text into trimmed lines, words and numbers, and drives a whole compiler run from
 * command line to finished output. run_compiler plans the output, reads the source into memory,
 * hands the text to the compile callback and commits the result only after every byte is written.
 * A stop signal is looked for between these stages, so an interrupted run ends as a signal and not
 * as an error.
 */
#include "text_source.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "tool_files.hpp"
#include "tool_messages.hpp"
#include "tool_output.hpp"

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool fail(CompileError& error, int line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The words are views into the caller's text, which must outlive them. A '\r' is no blank here, so
// an untrimmed line keeps it in its last word.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    size_t end = pos;
    while (end < line.size() && !is_blank(line[end])) ++end;
    // Trailing blanks leave end equal to pos, which would otherwise add an empty word.
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

bool parse_int(std::string_view word, int base, int32_t& value) {
  if (word.empty()) return false;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(first, last, value, base);
  // Both tests are needed: "12x" in base 10 parses without error but stops at 'x'. It returns
  // false, yet value already holds 12.
  return ec == std::errc() && ptr == last;
}

int run_compiler(int argc, char** argv, const char* usage, CompileSource compile) {
  const std::string tool(usage, std::strcspn(usage, " "));
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  catch_stop_signals();
  // The output's name is judged before the source is read and compiled.
  if (!plan_output(argv[2])) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), output_failure());
    return 1;
  }
  // Looked at before it is opened: opening a FIFO without a writer would wait for ever,
  // and a device such as /dev/zero never ends.
  struct stat info;
  if (stat(argv[1], &info) != 0) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", tool.c_str(), argv[1], std::strerror(errno));
    return 1;
  }
  if (!S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "%s: %s is not a regular file\n", tool.c_str(), argv[1]);
    return 1;
  }
  std::vector<uint8_t> source;
  // The size from stat spares reading a file already too large; the limit given to read_file
  // catches one that grows meanwhile.
  if (static_cast<uint64_t>(info.st_size) > MAX_SOURCE_BYTES ||
      !read_file(argv[1], source, MAX_SOURCE_BYTES)) {
    if (stop_signal) end_for_stop_signal(tool.c_str());  // a read that the signal broke off
    // The size is tested again because errno says nothing when read_file was never called.
    if (errno == EFBIG || static_cast<uint64_t>(info.st_size) > MAX_SOURCE_BYTES)
      std::fprintf(stderr, "%s: %s is larger than any source can be (at most %llu bytes)\n",
                   tool.c_str(), argv[1], static_cast<unsigned long long>(MAX_SOURCE_BYTES));
    else
      std::fprintf(stderr, "%s: cannot read %s: %s\n", tool.c_str(), argv[1],
                   std::strerror(errno));
    return 1;
  }
  const std::string text(source.begin(), source.end());

  std::vector<uint8_t> bytes;
  CompileError error;
  if (!compile(text, bytes, error)) {
    if (error.line > 0)
      std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, shown(error.message).c_str());
    else
      std::fprintf(stderr, "%s: %s\n", argv[1], shown(error.message).c_str());
    return 1;
  }
  if (stop_signal) end_for_stop_signal(tool.c_str());
  // A signal during the write skips the commit, then ends the run below before any failure is
  // printed.
  if (!create_output() || !write_output(bytes.data(), bytes.size()) ||
      (!stop_signal && !commit_output())) {
    if (stop_signal) end_for_stop_signal(tool.c_str());
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), output_failure());
    return 1;
  }
  return 0;
}
