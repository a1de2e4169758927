// Runs the fuzz entry over files given on the command line, and over every file in the
// folders given, without the fuzzing engine: for the test suite (seeds and earlier finds
// under the sanitizers of whatever tree builds it) and for reproducing a find by hand.
// Exit status 0 when every input has run; 1 when an input cannot be read or none is given.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* image, size_t size);

static bool replay_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An exactly sized copy, as the fuzzing engine hands it over.
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  image.shrink_to_fit();
  LLVMFuzzerTestOneInput(image.data(), image.size());
  return true;
}

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (!entry.is_regular_file()) continue;
        if (!replay_file(entry.path())) return 1;
        ++inputs;
      }
    } else {
      if (!replay_file(path)) return 1;
      ++inputs;
    }
  }
  if (inputs == 0) {
    std::fprintf(stderr, "replay: no input\n");
    return 1;
  }
  std::printf("replay: %d inputs\n", inputs);
  return 0;
}
