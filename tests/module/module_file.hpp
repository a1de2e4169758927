#pragma once
// Small helpers shared by the module tests: whole-file reads and writes, running
// modc, and big-endian fields of a module image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// What one run of modc did: its exit status and what it wrote to stderr.
struct ModcRun {
  int status;
  std::string errors;
};

// Runs modc on `score`, writing `output`; stderr is captured, stdout dropped.
inline ModcRun run_modc(const std::string& score, const std::string& output) {
  const std::string errors_path = output + ".stderr";
  const std::string command = std::string("'") + MODC_PATH + "' '" + score + "' '" + output +
                              "' >/dev/null 2>'" + errors_path + "'";
  const int raw = std::system(command.c_str());
  const std::vector<uint8_t> errors = read_bytes(errors_path);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(errors.begin(), errors.end())};
}

// A file in a scratch folder of this test process's own: ctest runs every test as a process
// of its own and several at once, and two of them writing one.mod in the same folder would
// read each other's module.
inline std::string scratch_path(const std::string& name) {
  const std::string folder = std::string(TEST_SCRATCH_DIR) + "/" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

inline uint32_t be16(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 8 | bytes[at + 1];
}
