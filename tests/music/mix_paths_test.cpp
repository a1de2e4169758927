// Every mixer path against the frame-by-frame mixer, kept here as it stood before the
// mixer worked run by run: the same bytes, the same play positions and the same song
// position after every request, for every channel count from 1 to 31, request sizes from
// 1 frame up, and the embedded module for a whole song pass and beyond.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "music_fixtures.hpp"

namespace {

// ---- the reference: one frame at a time, 64-bit sums -------------------------------------

int16_t reference_frame_value(int64_t sum) {
  return static_cast<int16_t>(static_cast<uint16_t>(sum / 65536));
}

void reference_mix(ModulePlayer& player, int32_t own, int32_t other, int16_t* out) {
  int64_t left = 0;
  int64_t right = 0;
  for (int32_t i = 0; i < player.channel_count; ++i) {
    ChannelState& c = player.channels[i];
    if (!c.sample_data) continue;
    if (c.loop_length == 0 && c.sample_position >= c.end) continue;
    if (c.sample_position >= c.end) {
      c.sample_position = c.end - c.loop_length + (c.sample_position - c.end) % c.loop_length;
    }
    int64_t v = static_cast<int64_t>(c.sample_data[c.sample_position]) * c.mix_volume;
    bool left_side = (i & 3) == 0 || (i & 3) == 3;
    left += v * (left_side ? own : other);
    right += v * (left_side ? other : own);
    uint32_t fraction = static_cast<uint32_t>(c.fraction) + c.step;
    if (fraction > 65535) {
      c.sample_position += fraction >> 16;
      fraction &= 65535;
    }
    c.fraction = static_cast<int32_t>(fraction);
  }
  out[0] = reference_frame_value(left);
  out[1] = reference_frame_value(right);
}

void reference_make_frames(int16_t* out, uint32_t frame_count) {
  ModulePlayer* player = active_player.load();
  if (!player) return;
  for (uint32_t made = 0; made < frame_count; ++made) {
    int32_t pairs = player->channel_count / 2;
    int32_t own = pairs ? 131072 / pairs : 0;
    int32_t other = pairs ? 43690 / pairs : 0;
    if (player->samples_left == 0) {
      process_tick();
      player->samples_left = player->samples_per_tick - 1;
    } else {
      player->samples_left -= 1;
    }
    reference_mix(*player, own, other, out + 2 * made);
  }
}

// ---- runs of requests and what they leave behind -----------------------------------------

// What the player holds after a request: the song position, the tick clock and every
// channel's play position.
std::vector<int64_t> player_state() {
  const ModulePlayer& p = module_player;
  std::vector<int64_t> state = {p.position, p.row, p.tick, p.samples_left, p.samples_per_tick};
  for (int32_t i = 0; i < p.channel_count; ++i) {
    state.push_back(p.channels[i].sample_position);
    state.push_back(p.channels[i].fraction);
  }
  return state;
}

struct Played {
  std::vector<int16_t> frames;
  std::vector<std::vector<int64_t>> states;  // after each request
};

using MakeFrames = void (*)(int16_t*, uint32_t);

// total frames in requests of the sizes in turn, from the player as it stands.
Played play(MakeFrames make, const std::vector<uint32_t>& sizes, uint32_t total) {
  Played played;
  played.frames.assign(2 * static_cast<size_t>(total), 0);
  uint32_t made = 0;
  for (size_t turn = 0; made < total; ++turn) {
    uint32_t n = sizes[turn % sizes.size()];
    if (n > total - made) n = total - made;
    make(played.frames.data() + 2 * made, n);
    made += n;
    played.states.push_back(player_state());
  }
  return played;
}

std::vector<MixPath> available_paths() {
  std::vector<MixPath> paths;
  for (MixPath p : {MixPath::PORTABLE, MixPath::SSE2, MixPath::AVX2, MixPath::NEON}) {
    if (mix_path_available(p)) paths.push_back(p);
  }
  return paths;
}

const char* path_name(MixPath path) {
  switch (path) {
    case MixPath::PORTABLE: return "portable";
    case MixPath::SSE2: return "SSE2";
    case MixPath::AVX2: return "AVX2";
    case MixPath::NEON: return "NEON";
  }
  return "?";
}

// The first frame at which two plays differ, or -1.
long first_difference(const Played& a, const Played& b) {
  for (size_t i = 0; i < a.frames.size() && i < b.frames.size(); ++i) {
    if (a.frames[i] != b.frames[i]) return static_cast<long>(i / 2);
  }
  return a.frames.size() == b.frames.size() ? -1 : 0;
}

// Plays from the state that set_up makes, with the reference and with every path, and
// compares them request by request.
template <typename SetUp>
void expect_every_path_as_reference(SetUp set_up, const std::vector<uint32_t>& sizes,
                                    uint32_t total, const std::string& label) {
  set_up();
  Played expected = play(reference_make_frames, sizes, total);
  int sounding = 0;
  for (int16_t v : expected.frames) sounding += v != 0;
  // One channel has both gains 0: silence, but its play position still moves.
  bool silent = module_player.channel_count == 1;
  for (MixPath path : available_paths()) {
    ASSERT_TRUE(use_mix_path(path));
    set_up();
    Played got = play(make_frames, sizes, total);
    EXPECT_EQ(first_difference(got, expected), -1) << label << ", " << path_name(path);
    EXPECT_TRUE(got.states == expected.states) << label << ", " << path_name(path);
  }
  use_mix_path(best_mix_path());
  EXPECT_EQ(sounding > 0, !silent) << label << ": the fixture makes sound";
  EXPECT_NE(expected.states.front(), expected.states.back()) << label << ": the fixture moves";
}

// Request schedules: single sizes round a tick of 480 frames, 40 ms, and a mix.
struct Schedule {
  std::vector<uint32_t> sizes;
  uint32_t total;
};

const std::vector<Schedule>& schedules() {
  static const std::vector<Schedule> list = {
      {{1}, 30000},   {{2}, 30000},    {{3}, 30000},         {{479}, 200000},
      {{480}, 200000}, {{481}, 200000}, {{1920}, 200000},
      {{7, 4801, 1, 960, 959, 961, 3751, 2}, 200000},
  };
  return list;
}

std::string sizes_text(const std::vector<uint32_t>& sizes) {
  std::string text;
  for (uint32_t n : sizes) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// ---- fixtures ----------------------------------------------------------------------------

// channel_count channels over three patterns: looped, one-shot and overrunning samples,
// loops of 2 and 4 bytes, periods below 73 (more than a byte a frame, up to the whole
// clock at period 1), tempo changes to 32 (the longest tick), 64 and 255, speed changes,
// vibrato and tremolo (steps and volumes that change every tick), sample offsets past an
// end, volume 0 on a moving channel, note delays and retriggers.
ModuleDescription mixing_module(int channel_count) {
  ModuleDescription d;
  d.channel_count = channel_count;
  d.signature = signature_for(channel_count);
  struct Shape {
    uint16_t length, loop_start, loop_length;  // words
    uint8_t volume;
    Waveform waveform;
  };
  static const Shape SHAPES[] = {
      {32, 8, 24, 64, Waveform::SQUARE},   {300, 0, 1, 48, Waveform::NOISE},
      {25, 20, 10, 80, Waveform::RAMP},    {40, 65530, 20, 64, Waveform::SAW},
      {2, 0, 2, 64, Waveform::SAW},        {8, 7, 1, 64, Waveform::TRIANGLE},
      {2000, 0, 0, 64, Waveform::RAMP},    {100, 0, 100, 40, Waveform::NOISE}};
  for (const Shape& shape : SHAPES) {
    SampleDescription s;
    s.length_words = shape.length;
    s.loop_start = shape.loop_start;
    s.loop_length = shape.loop_length;
    s.volume = shape.volume;
    s.waveform = shape.waveform;
    s.amplitude = 127;
    d.samples.push_back(s);
  }
  static const char* const CELLS[] = {
      "C-2 01 000", "E-2 02 A01", "G-2 03 401", "C-3 04 7F4", "D-2 05 047", "--- 00 E92",
      "50 06 000",  "1 07 C20",   "A#3 08 F40", "C-1 02 F03", "--- 00 FFF", "B-3 07 920",
      "C-2 05 C00", "E-2 06 ED2", "--- 00 F20", "C-3 08 6A1", "F-2 07 000", "--- 00 ...",
      "D-3 01 F06", "G-2 03 A10", "C-1 04 427", "E-3 02 E95"};
  constexpr int CELL_COUNT = sizeof CELLS / sizeof CELLS[0];
  d.orders = {0, 1, 2, 1};
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::vector<std::string> rows;
    for (int r = 0; r < 64; r += 1 + pattern) {
      std::string row;
      for (int c = 0; c < channel_count; ++c) {
        if (c) row += " | ";
        row += CELLS[(r * 3 + c * 5 + pattern * 7) % CELL_COUNT];
      }
      rows.resize(static_cast<size_t>(r));
      rows.push_back(row);
    }
    d.patterns.push_back(rows);
  }
  return d;
}

class EveryChannelCount : public ::testing::TestWithParam<int> {};

TEST_P(EveryChannelCount, EveryPathAndRequestSizeMakesTheReferenceBytes) {
  int channel_count = GetParam();
  std::vector<uint8_t> image = build_module(mixing_module(channel_count));
  for (const Schedule& schedule : schedules()) {
    expect_every_path_as_reference([&] { ASSERT_TRUE(load_image(image)); }, schedule.sizes,
                                   schedule.total,
                                   std::to_string(channel_count) + " channels, requests of " +
                                       sizes_text(schedule.sizes));
  }
}

INSTANTIATE_TEST_SUITE_P(OneTo31, EveryChannelCount, ::testing::Range(1, 32));

// Channel fields that neither the loader nor the replayer makes, set by hand: the mixer
// must still give the frame-by-frame bytes (it then mixes frame by frame).
struct OddState {
  const char* name;
  int32_t mix_volume;
  int32_t fraction;
  uint32_t step;
  uint32_t position, end, loop_length;
};
void PrintTo(const OddState& s, std::ostream* os) { *os << s.name; }

class OddChannelState : public ::testing::TestWithParam<OddState> {};

TEST_P(OddChannelState, MixesAsTheReference) {
  const OddState& s = GetParam();
  static int8_t bytes[4096];
  for (int i = 0; i < 4096; ++i) bytes[i] = static_cast<int8_t>((i * 37) & 255);
  auto set_up = [&] {
    ModuleDescription description = module_of({{}});
    description.channel_count = 8;
    description.signature = signature_for(8);
    ASSERT_TRUE(load_description(description));
    module_player.samples_left = 1000000;
    for (int i = 0; i < 8; ++i) {
      ChannelState& c = channel(i);
      c.sample_data = bytes + 64 * i;
      c.sample_position = 0;
      c.end = 2048;
      c.loop_length = 512;
      c.step = 20000 + 3000 * static_cast<uint32_t>(i);
      c.fraction = 0;
      c.mix_volume = 64;
    }
    ChannelState& odd = channel(2);
    odd.mix_volume = s.mix_volume;
    odd.fraction = s.fraction;
    odd.step = s.step;
    odd.sample_position = s.position;
    odd.end = s.end;
    odd.loop_length = s.loop_length;
  };
  expect_every_path_as_reference(set_up, {1, 300, 2000}, 20000, s.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OddChannelState,
    ::testing::Values(OddState{"volume 255", 255, 0, 30000, 0, 2048, 512},
                      OddState{"fraction above 65535", 64, 200000, 30000, 0, 2048, 512},
                      OddState{"negative fraction", 64, -5, 30000, 0, 2048, 512},
                      OddState{"step of 300 bytes", 64, 0, 300u << 16, 0, 2048, 2048},
                      OddState{"position far past a loop", 64, 0, 70000, 4000000000u, 2048, 3},
                      OddState{"exactly one byte a frame", 64, 0, 65536, 0, 2048, 1},
                      OddState{"step 0 inside a loop", 64, 12345, 0, 2047, 2048, 1},
                      OddState{"negative volume", -3, 0, 30000, 0, 2048, 512}));

// The embedded module, a whole song pass and on into the next.
class EmbeddedModule : public ::testing::TestWithParam<std::vector<uint32_t>> {};

TEST_P(EmbeddedModule, EveryPathMakesTheReferenceBytesForTwoMinutesAndMore) {
  expect_every_path_as_reference([] { ASSERT_TRUE(load_module()); }, GetParam(), 140 * OUTPUT_RATE,
                                 "embedded module, requests of " + sizes_text(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Requests, EmbeddedModule,
                         ::testing::Values(std::vector<uint32_t>{1920},
                                           std::vector<uint32_t>{481, 479, 1, 3, 4800}));

TEST(MixPaths, TheBestPathIsAvailableAndInUseFromTheStart) {
  EXPECT_TRUE(mix_path_available(MixPath::PORTABLE));
  EXPECT_TRUE(mix_path_available(best_mix_path()));
  EXPECT_EQ(current_mix_path(), best_mix_path());
#if defined(__x86_64__)
  EXPECT_TRUE(mix_path_available(MixPath::SSE2));
  EXPECT_FALSE(use_mix_path(MixPath::NEON));
  EXPECT_EQ(current_mix_path(), best_mix_path());
#elif defined(__aarch64__)
  EXPECT_EQ(best_mix_path(), MixPath::NEON);
  EXPECT_FALSE(use_mix_path(MixPath::AVX2));
#endif
}

}  // namespace
