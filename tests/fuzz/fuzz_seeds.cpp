// Writes the seed images of the module fuzzer into a folder: small modules from the
// fixture builder that between them use every effect command, every signature form, the
// three cases of the loop rule, odd song lengths and cut-short images, and the embedded
// module when the build has it. Each seed that is meant to load is loaded once here, so a
// seed that the loader refuses fails the tool (exit status 1).
//   fuzz_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module_builder.hpp"
#include "music/module.hpp"

#include "embedded.hpp"

// ---- types -------------------------------------------------------------------------------

struct Seed {
  std::string name;
  std::vector<uint8_t> image;
  bool loads;  // whether load_module_image must accept it
};

// ---- functions ---------------------------------------------------------------------------

static SampleDescription sample(uint16_t length, uint16_t loop_start, uint16_t loop_length,
                                Waveform waveform, uint8_t volume = 64, uint8_t finetune = 0) {
  SampleDescription s;
  s.length_words = length;
  s.loop_start = loop_start;
  s.loop_length = loop_length;
  s.waveform = waveform;
  s.volume = volume;
  s.finetune = finetune;
  return s;
}

// Four samples: a looped square, a one-shot noise, a ramp with a loop that overruns its
// end (a start in bytes), a sample whose 16-bit loop end wraps round.
static std::vector<SampleDescription> sample_set() {
  return {sample(32, 8, 24, Waveform::SQUARE), sample(300, 0, 1, Waveform::NOISE, 48, 3),
          sample(25, 20, 10, Waveform::RAMP, 80, 9), sample(40, 65530, 20, Waveform::SAW, 64, 15)};
}

// Every effect command on four channels, two patterns.
static ModuleDescription effects_module() {
  ModuleDescription d;
  d.samples = sample_set();
  d.orders = {0, 1, 0, 1};
  d.patterns = {
      {"C-2 01 037 | E-2 02 1FF | G-2 03 2FF | C-3 01 305",
       "D-2 01 448 | --- 00 508 | --- 00 6F1 | --- 00 7FF",
       "--- 00 904 | C-2 02 A0F | --- 00 C7F | --- 00 E60",
       "--- 00 E93 | --- 00 EC3 | C-2 01 ED4 | --- 00 EE2",
       "--- 00 F01 | --- 00 FFF | --- 00 E43 | --- 00 E77",
       "--- 00 E62 | --- 00 E1F | --- 00 E2F | --- 00 E5F",
       "C-1 04 A40 | 50 03 6A1 | B-3 02 E57 | C-0 01 900",
       "--- 00 EAF | --- 00 EBF | --- 00 C00 | --- 00 800",
       "57 01 D5F"},
      {"1 01 B01 | 4095 02 D10", "", "--- 00 F20 | --- 00 EEF | --- 00 EEF | --- 00 EEF",
       "A#3 03 309 | C-2 04 E61 | --- 00 B7F | --- 00 D99"},
  };
  return d;
}

// A module of the given signature and channel count with a note and an effect in every
// channel of its first rows.
static ModuleDescription channels_module(const std::string& signature, int channel_count) {
  ModuleDescription d;
  d.signature = signature;
  d.channel_count = channel_count;
  d.samples = sample_set();
  d.orders = {0};
  static const char* const CELLS[] = {"C-2 01 000", "E-2 02 A01", "G-2 03 401", "C-3 04 7F4",
                                      "D-2 01 047", "--- 00 E92"};
  std::vector<std::string> rows;
  for (int r = 0; r < 6; ++r) {
    std::string row;
    for (int c = 0; c < channel_count; ++c) {
      if (c) row += " | ";
      row += CELLS[(r + c) % 6];
    }
    rows.push_back(row);
  }
  d.patterns = {rows};
  return d;
}

static std::vector<Seed> seeds() {
  std::vector<Seed> list;
  list.push_back({"effects", build_module(effects_module()), true});

  const std::pair<std::string, int> SIGNATURES[] = {
      {"M!K!", 4}, {"FLT8", 8}, {"1CHN", 1}, {"2CHN", 2}, {"3CHN", 3}, {"6CHN", 6},
      {"12CH", 12}, {"31CH", 31}};
  for (const auto& [signature, count] : SIGNATURES)
    list.push_back({"channels_" + std::to_string(count), build_module(channels_module(signature, count)), true});

  // Song lengths 0 and above 128, and an order entry past the song that raises the
  // pattern count.
  ModuleDescription lengths = effects_module();
  lengths.song_length = 0;
  list.push_back({"song_length_0", build_module(lengths), true});
  lengths.song_length = 200;
  list.push_back({"song_length_200", build_module(lengths), true});
  lengths.song_length = 2;
  lengths.orders = {1, 0, 1, 3};
  lengths.patterns.resize(2);
  list.push_back({"order_past_song", build_module(lengths), true});

  // Cut short: inside the patterns, inside the sample data, just after the signature, and
  // one byte short of it (refused).
  std::vector<uint8_t> whole = build_module(effects_module());
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + 1084 + 300);
  list.push_back({"cut_in_patterns", cut, true});
  cut.assign(whole.begin(), whole.end() - 200);
  list.push_back({"cut_in_samples", cut, true});
  cut.assign(whole.begin(), whole.begin() + 1084);
  list.push_back({"cut_after_signature", cut, true});
  cut.assign(whole.begin(), whole.begin() + 1083);
  list.push_back({"cut_in_signature", cut, false});

  list.push_back({"embedded",
                  std::vector<uint8_t>(module_image, module_image + module_image_size), true});
  return list;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  std::filesystem::path folder(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int failures = 0;
  for (const Seed& seed : seeds()) {
    std::vector<uint8_t> image = seed.image;
    if (load_module_image(image.data(), image.size()) != seed.loads) {
      std::fprintf(stderr, "fuzz_seeds: %s %s\n", seed.name.c_str(),
                   seed.loads ? "does not load" : "loads but should not");
      ++failures;
    }
    active_player.store(nullptr);
    std::ofstream out(folder / (seed.name + ".mod"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / seed.name).c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
