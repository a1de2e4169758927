// Loads, plays and mixes thousands of random and mutated module images, built with the
// address and undefined-behaviour sanitizers (which abort on their first report). Each
// image is copied into a heap block of exactly its size, so that a read even one byte
// past it (or before it) is caught. Between frames the player's bounds are checked too.
// Exit status 0: no report and no bound broken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_builder.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/replayer.hpp"
#include "player_bounds.hpp"

#include "embedded.hpp"

namespace {

constexpr int RANDOM_IMAGES = 1500;
constexpr int MUTATIONS_PER_SEED = 400;
constexpr int TICKS_PER_IMAGE = 400;   // some 65 rows at speed 6
constexpr uint32_t FRAMES_PER_TICK = 16;

// A small deterministic generator (xorshift), so that every run tests the same images.
uint64_t random_state = 0x9E3779B97F4A7C15ull;
uint32_t next_random() {
  random_state ^= random_state << 13;
  random_state ^= random_state >> 7;
  random_state ^= random_state << 17;
  return static_cast<uint32_t>(random_state >> 16);
}
uint32_t random_below(uint32_t n) { return n == 0 ? 0 : next_random() % n; }

int failures = 0;

void check(bool ok, const char* what, int image_number) {
  if (ok) return;
  if (failures++ < 10) std::fprintf(stderr, "image %d: %s\n", image_number, what);
}

void check_bounds(const uint8_t* image, size_t size, int image_number) {
  const char* broken = broken_player_bound(module_player, image, size);
  check(broken == nullptr, broken, image_number);
}

// Loads the image from an exactly sized copy and plays it.
void play(const std::vector<uint8_t>& bytes, int image_number) {
  uint8_t* image = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
  if (load_module_image(image, bytes.size())) {
    int16_t out[2 * FRAMES_PER_TICK];
    for (int t = 0; t < TICKS_PER_IMAGE; ++t) {
      process_tick();
      make_frames(out, FRAMES_PER_TICK - (t & 1));  // odd counts too
      read_song_position(module_player);
    }
    check_bounds(image, bytes.size(), image_number);
  }
  active_player.store(nullptr);
  std::free(image);
}

// A random cell text: mostly plausible notes and effects, now and then any value.
std::string random_cell() {
  static const char* const NOTES[] = {"C-1", "E-2", "G-2", "A#3", "B-3", "C-0", "50", "1",
                                      "4095", "---", "---", "---"};
  char text[32];
  int sample = static_cast<int>(random_below(4) == 0 ? random_below(256) : random_below(6));
  int command = static_cast<int>(random_below(16));
  int param = static_cast<int>(random_below(256));
  std::snprintf(text, sizeof text, "%s %02X %X%02X", NOTES[random_below(12)], sample, command,
                param);
  return text;
}

SampleDescription random_sample() {
  SampleDescription s;
  s.length_words = static_cast<uint16_t>(random_below(3) == 0 ? random_below(2000) : random_below(64));
  s.loop_start = static_cast<uint16_t>(random_below(4) == 0 ? next_random() : random_below(80));
  s.loop_length = static_cast<uint16_t>(random_below(4) == 0 ? next_random() : random_below(80));
  s.volume = static_cast<uint8_t>(random_below(256));
  s.finetune = static_cast<uint8_t>(random_below(256));
  s.waveform = static_cast<Waveform>(random_below(7));
  s.amplitude = static_cast<int>(random_below(128));
  return s;
}

ModuleDescription random_description() {
  ModuleDescription d;
  static const int COUNTS[] = {1, 2, 3, 4, 4, 4, 6, 8, 31};
  d.channel_count = COUNTS[random_below(9)];
  d.signature = signature_for(d.channel_count);
  int samples = static_cast<int>(random_below(32));
  for (int i = 0; i < samples; ++i) d.samples.push_back(random_sample());
  int patterns = 1 + static_cast<int>(random_below(3));
  int orders = static_cast<int>(random_below(8));
  for (int i = 0; i < orders; ++i) d.orders.push_back(static_cast<uint8_t>(random_below(static_cast<uint32_t>(patterns))));
  if (d.orders.empty()) d.orders.push_back(0);
  d.orders.back() = static_cast<uint8_t>(patterns - 1);
  d.song_length = random_below(8) == 0 ? static_cast<int>(random_below(256)) : -1;
  for (int p = 0; p < patterns; ++p) {
    std::vector<std::string> rows;
    int row_count = static_cast<int>(random_below(65));
    for (int r = 0; r < row_count; ++r) {
      std::string row;
      for (int c = 0; c < d.channel_count; ++c) {
        if (c) row += " | ";
        row += random_below(3) == 0 ? random_cell() : "";
      }
      rows.push_back(row);
    }
    d.patterns.push_back(rows);
  }
  return d;
}

// A copy of the image with a few random changes: bytes overwritten (most often in the
// header, the order table, the signature and the first cells), cut short or lengthened.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed) {
  std::vector<uint8_t> image = seed;
  int changes = 1 + static_cast<int>(random_below(6));
  for (int n = 0; n < changes; ++n) {
    switch (random_below(8)) {
      case 0:  // cut short
        image.resize(random_below(static_cast<uint32_t>(image.size()) + 1));
        break;
      case 1:  // a sample header field
        if (image.size() >= 1084) image[20 + random_below(31) * 30 + 22 + random_below(8)] =
                                      static_cast<uint8_t>(next_random());
        break;
      case 2:  // song length or an order entry
        if (image.size() >= 1084) image[950 + random_below(130)] = static_cast<uint8_t>(next_random());
        break;
      case 3: {  // a signature from the table or next to it
        static const char* const SIGNATURES[] = {"M.K.", "M!K!", "FLT8", "FLT1", "9CHN", "1CHN",
                                                 "31CH", "32CH", "FLT/", "2CHN", "3CHN", "FLT:"};
        if (image.size() >= 1084) std::memcpy(&image[1080], SIGNATURES[random_below(12)], 4);
        break;
      }
      case 4:  // lengthened with noise
        for (uint32_t k = random_below(3000); k > 0; --k) image.push_back(static_cast<uint8_t>(next_random()));
        break;
      default:  // any byte, most often among the first patterns
        if (!image.empty()) {
          uint32_t span = static_cast<uint32_t>(image.size());
          if (random_below(2) && span > 1084) span = span < 5000 ? span : 5000;
          image[random_below(span)] = static_cast<uint8_t>(next_random());
        }
        break;
    }
  }
  return image;
}

// Seeds that use every effect on purpose.
ModuleDescription effect_seed() {
  ModuleDescription d;
  SampleDescription looped;
  looped.length_words = 32;
  looped.loop_start = 8;
  looped.loop_length = 24;
  SampleDescription shot;
  shot.length_words = 300;
  shot.waveform = Waveform::NOISE;
  d.samples = {looped, shot, looped};
  d.orders = {0, 1, 0, 1};
  d.patterns = {
      {"C-2 01 037 | E-2 02 1FF | G-2 03 2FF | C-3 01 305", "D-2 01 448 | --- 00 508 | --- 00 6F1 | --- 00 7FF",
       "--- 00 904 | C-2 02 A0F | --- 00 C7F | --- 00 E60", "--- 00 E93 | --- 00 EC3 | C-2 01 ED4 | --- 00 EE2",
       "--- 00 F01 | --- 00 FFF | --- 00 E43 | --- 00 E77", "--- 00 E62 | --- 00 E1F | --- 00 E2F | --- 00 E5F",
       "57 01 D5F"},
      {"1 01 B01 | 4095 02 D10", "", "--- 00 F20 | --- 00 EEF | --- 00 EEF | --- 00 EEF"},
  };
  return d;
}

}  // namespace

int main() {
  int image_number = 0;
  for (int i = 0; i < RANDOM_IMAGES; ++i) play(build_module(random_description()), image_number++);

  std::vector<std::vector<uint8_t>> seeds = {build_module(effect_seed())};
  for (int i = 0; i < 4; ++i) seeds.push_back(build_module(random_description()));
  seeds.emplace_back(module_image, module_image + module_image_size);
  for (const std::vector<uint8_t>& seed : seeds) {
    play(seed, image_number++);
    for (int m = 0; m < MUTATIONS_PER_SEED; ++m) play(mutate(seed), image_number++);
  }
  // Wholly random bytes, long enough to carry a signature now and then.
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> noise(1084 + random_below(4000));
    for (uint8_t& b : noise) b = static_cast<uint8_t>(next_random());
    std::memcpy(&noise[1080], i % 2 ? "M.K." : "FLT4", 4);
    play(noise, image_number++);
  }

  std::printf("%d images played, %d bound failures\n", image_number, failures);
  return failures == 0 ? 0 : 1;
}
