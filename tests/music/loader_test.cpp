// The module loader: channel counts from signatures, the loop rule, the set-up of the
// player, and images whose numbers run past their own bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "music_fixtures.hpp"

namespace {

struct SignatureCase {
  const char* signature;
  int channels;  // 0: rejected
};
// The signature with any byte outside printable ASCII as \xNN.
void PrintTo(const SignatureCase& c, std::ostream* os) {
  static const char HEX[] = "0123456789ABCDEF";
  *os << "signature '";
  for (int i = 0; i < 4; ++i) {
    const unsigned char b = static_cast<unsigned char>(c.signature[i]);
    if (b >= 0x20 && b < 0x7F) *os << static_cast<char>(b);
    else *os << "\\x" << HEX[b >> 4] << HEX[b & 15];
  }
  *os << "'";
}

class Signature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signature, GivesItsChannelCountOrIsRejected) {
  const SignatureCase& c = GetParam();
  ModuleDescription description = module_of({{"C-2 01"}});
  description.channel_count = c.channels > 0 ? c.channels : 4;
  std::vector<uint8_t> image = build_module(description);
  std::memcpy(&image[1080], c.signature, 4);

  // A successful load first, so that a rejection visibly withdraws the player.
  ASSERT_TRUE(load_rows({"C-2 01"}));
  bool loaded = load_image(image);
  if (c.channels > 0) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(module_player.channel_count, c.channels);
    EXPECT_EQ(active_player.load(), &module_player);
  } else {
    EXPECT_FALSE(loaded);
    EXPECT_EQ(active_player.load(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Signature,
    ::testing::Values(SignatureCase{"M.K.", 4}, SignatureCase{"M!K!", 4},
                      SignatureCase{"FLT8", 8}, SignatureCase{"FLT4", 4},
                      SignatureCase{"6CHN", 6}, SignatureCase{"1CHN", 1},
                      SignatureCase{"12CH", 12}, SignatureCase{"31CH", 31},
                      // The digits are not checked: ':' is 58, 'A' % 16 is 1.
                      SignatureCase{"FLT:", 10}, SignatureCase{"AACH", 11},
                      // Rejected.
                      SignatureCase{"32CH", 0}, SignatureCase{"00CH", 0},
                      SignatureCase{"FLT0", 0}, SignatureCase{"FLT/", 0},
                      SignatureCase{"0CHN", 0}, SignatureCase{"M.K ", 0},
                      SignatureCase{"\0\0\0\0", 0}, SignatureCase{"99CH", 0}));

TEST(Loader, RejectsAnImageTooShortForItsSignature) {
  std::vector<uint8_t> image = build_module(module_of({{"C-2 01"}}));
  image.resize(1083);
  EXPECT_FALSE(load_image(image));
  EXPECT_EQ(active_player.load(), nullptr);
  // 1084 bytes hold the signature: accepted, with everything past it absent.
  image = build_module(module_of({{"C-2 01"}}));
  image.resize(1084);
  EXPECT_TRUE(load_image(image));
}

struct LoopCase {
  uint16_t length, loop_start, loop_length;
  uint16_t end_words, loop_words;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << "length " << c.length << ", loop start " << c.loop_start << ", loop length " << c.loop_length
      << " (words)";
}

class LoopRule : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopRule, GivesEndAndLoop) {
  const LoopCase& c = GetParam();
  ModuleDescription description = module_of({{"C-2 01"}});
  description.samples[0].length_words = c.length;
  description.samples[0].loop_start = c.loop_start;
  description.samples[0].loop_length = c.loop_length;
  ASSERT_TRUE(load_description(description));
  EXPECT_EQ(module_player.samples[0].end_words, c.end_words);
  EXPECT_EQ(module_player.samples[0].loop_words, c.loop_words);
  // Selecting the sample hands the channel both in bytes.
  process_tick();
  EXPECT_EQ(channel(0).end, c.end_words * 2u);
  EXPECT_EQ(channel(0).loop_length, c.loop_words * 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopRule,
                         ::testing::Values(LoopCase{40, 0, 1, 40, 0},    // unlooped mark
                                           LoopCase{40, 0, 0, 40, 0},
                                           LoopCase{40, 2, 0, 2, 0},     // first 4 bytes, once
                                           LoopCase{40, 10, 20, 30, 20}, // tail never played
                                           LoopCase{40, 0, 40, 40, 40},
                                           LoopCase{25, 20, 10, 20, 10}, // start in bytes
                                           LoopCase{25, 21, 10, 21, 11},
                                           LoopCase{0, 0, 0, 0, 0}));

TEST(Loader, SetsUpThePlayer) {
  ModuleDescription description = module_of({{"C-2 01"}, {}});
  ASSERT_TRUE(load_description(description));
  const uint8_t* image = loaded_image().data();
  EXPECT_EQ(module_player.song_length, 2);
  EXPECT_EQ(module_player.pattern_count, 2);
  EXPECT_EQ(module_player.position, 0);
  EXPECT_EQ(module_player.row, 0);
  EXPECT_EQ(module_player.tick, 0);
  EXPECT_EQ(module_player.speed, 6);
  EXPECT_EQ(module_player.ticks_per_row, 6);
  EXPECT_EQ(module_player.jump_position, 0);
  EXPECT_EQ(module_player.output_rate, OUTPUT_RATE);
  EXPECT_EQ(module_player.period_clock, 4784128u);
  EXPECT_EQ(module_player.samples_per_tick, 960);
  EXPECT_EQ(module_player.samples_left, 0);
  EXPECT_EQ(module_player.random_state, 0u);
  EXPECT_EQ(module_player.order_table, image + 952);
  EXPECT_EQ(module_player.pattern_data, image + 1084);
  EXPECT_EQ(module_player.sample_headers, image + 20);
  for (const ChannelState& c : module_player.channels) {
    EXPECT_EQ(c.sample_data, nullptr);
    EXPECT_EQ(c.period, 0);
    EXPECT_EQ(c.volume, 0);
  }
  EXPECT_EQ(active_player.load(), &module_player);
}

TEST(Loader, ClearsTheStateOfAnEarlierRun) {
  ASSERT_TRUE(load_rows({"C-2 01 F03"}));
  run_ticks(40);
  ASSERT_NE(module_player.row, 0);
  ASSERT_TRUE(load_rows({"C-2 01"}));
  EXPECT_EQ(module_player.row, 0);
  EXPECT_EQ(module_player.speed, 6);
  EXPECT_EQ(channel(0).sample_data, nullptr);
}

TEST(Loader, AnEntryBeyondTheSongLengthRaisesPatternCountAndMovesTheSampleData) {
  ModuleDescription description = module_of({{"C-2 01"}, {}});
  description.orders = {0, 1, 0, 0, 0, 3};
  description.song_length = 2;
  ASSERT_TRUE(load_description(description));
  EXPECT_EQ(module_player.song_length, 2);
  EXPECT_EQ(module_player.pattern_count, 4);
  const int8_t* first = reinterpret_cast<const int8_t*>(loaded_image().data()) + 1084 + 4 * 4 * 256;
  EXPECT_EQ(module_player.samples[0].data, first);
  EXPECT_EQ(module_player.samples[1].data, first + 2000 * 2);
  EXPECT_EQ(module_player.samples[2].data, first + 2000 * 2 + 1000 * 2);
  // The ramp's bytes are where the slot says.
  EXPECT_EQ(module_player.samples[0].data[5], 5);
  EXPECT_EQ(module_player.samples[1].data[0], 10);
}

// Every slot and every channel's sample lies inside the loaded image, with its loop no
// longer than its end: the mixer's reads stay inside.
void expect_bounded(const char* what) {
  const int8_t* begin = reinterpret_cast<const int8_t*>(loaded_image().data());
  const int8_t* end = begin + loaded_image().size();
  for (int i = 0; i < SAMPLE_COUNT; ++i) {
    const SampleSlot& slot = module_player.samples[i];
    EXPECT_GE(slot.data, begin) << what << " sample " << i;
    EXPECT_LE(slot.data + slot.end_words * 2, end) << what << " sample " << i;
    EXPECT_LE(slot.loop_words, slot.end_words) << what << " sample " << i;
  }
  EXPECT_LE(module_player.song_length, 128) << what;
  EXPECT_GE(module_player.position, 0) << what;
  EXPECT_LT(module_player.position, 128) << what;
  for (int i = 0; i < module_player.channel_count; ++i) {
    const ChannelState& c = module_player.channels[i];
    if (!c.sample_data) continue;
    EXPECT_LE(c.sample_data + c.end, end) << what << " channel " << i;
    EXPECT_LE(c.loop_length, c.end) << what << " channel " << i;
  }
}

void play_frames(int frames) {
  int16_t out[2 * 256];
  for (int made = 0; made < frames; made += 256) make_frames(out, 256);
}

TEST(HostileImage, TruncatedAnywhereLoadsWithEverySampleInside) {
  ModuleDescription description = module_of({{"C-2 01 | D-2 02 | E-2 03 | F-2 01 901"}});
  const std::vector<uint8_t> whole = build_module(description);
  for (size_t size : {size_t{1084}, size_t{1085}, size_t{2000}, size_t{1084 + 1024},
                      size_t{1084 + 1024 + 7}, size_t{1084 + 1024 + 3999}, whole.size() - 1}) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    ASSERT_TRUE(load_image(cut)) << size;
    expect_bounded("before playing");
    play_frames(20000);
    expect_bounded("after playing");
  }
}

TEST(HostileImage, SampleDataStartingPastTheEndGivesEmptySamples) {
  ModuleDescription description = module_of({{"C-2 01"}});
  std::vector<uint8_t> image = build_module(description);
  image[952 + 100] = 200;  // 201 patterns of 1 KiB: far past the image
  ASSERT_TRUE(load_image(image));
  for (const SampleSlot& slot : module_player.samples) {
    EXPECT_EQ(slot.end_words, 0);
    EXPECT_EQ(slot.loop_words, 0);
  }
  play_frames(10000);
  expect_bounded("after playing");
}

TEST(HostileImage, SongLengthAbove128IsClampedAndZeroStaysAtPositionZero) {
  ModuleDescription description = module_of({{"C-2 01 D00"}});
  std::vector<uint8_t> image = build_module(description);
  image[950] = 255;
  ASSERT_TRUE(load_image(image));
  EXPECT_EQ(module_player.song_length, 128);
  // Every row breaks to the next position: 300 rows walk the table more than twice.
  int highest = 0;
  for (int row = 0; row < 300; ++row) {
    run_ticks(6);
    highest = module_player.position > highest ? module_player.position : highest;
    ASSERT_LT(module_player.position, 128);
  }
  EXPECT_EQ(highest, 127);

  image[950] = 0;
  ASSERT_TRUE(load_image(image));
  EXPECT_EQ(module_player.song_length, 0);
  for (int row = 0; row < 100; ++row) {
    run_ticks(6);
    ASSERT_EQ(module_player.position, 0);
  }
}

TEST(HostileImage, LoopsPastTheirSampleOrTheImageStayInside) {
  struct Case {
    uint16_t length, loop_start, loop_length;
    bool last;  // the looped sample is the image's last
    uint16_t end_words, loop_words;
  };
  const Case cases[] = {
      // T = 34 > 10: 32 and 30 by the rule; the next sample's data are inside the image.
      {10, 4, 30, false, 32, 30},
      // The same as the last sample: cut to the 10 words the image holds.
      {10, 4, 30, true, 10, 10},
      // A wrapped sum, T = 2: end 2 and a loop of 3 would be longer than the end.
      {40, 65535, 3, false, 2, 2},
      // A wrapped sum with T = 4464 > L: T - S/2 wraps to 40000, far past the image.
      {100, 60000, 10000, true, 100, 100},
  };
  for (const Case& c : cases) {
    ModuleDescription description = module_of({{"C-2 01 | C-2 02 | C-2 03 | C-2 04"}});
    SampleDescription looped;
    looped.length_words = c.length;
    looped.loop_start = c.loop_start;
    looped.loop_length = c.loop_length;
    looped.waveform = Waveform::RAMP;
    SampleDescription after;
    after.length_words = 50;
    description.samples = {looped};
    if (!c.last) description.samples.push_back(after);
    description.patterns = {{"C-2 01 | C-2 01 | C-1 01 | 57 01"}};
    ASSERT_TRUE(load_description(description));
    EXPECT_EQ(module_player.samples[0].end_words, c.end_words) << c.loop_start;
    EXPECT_EQ(module_player.samples[0].loop_words, c.loop_words) << c.loop_start;
    play_frames(50000);
    expect_bounded("looped");
  }
}

TEST(HostileImage, BreakToRowsAbove63ReadsCellsInsideTheImageOrNone) {
  // D5F continues at row 65: in the last pattern that row lies in the sample data.
  ModuleDescription description = module_of({{"C-2 01 D5F"}});
  ASSERT_TRUE(load_description(description));
  run_ticks(6);
  EXPECT_EQ(module_player.row, 65);
  run_ticks(6);
  EXPECT_EQ(module_player.row, 0);
  // Cut the image just after pattern 0: row 65 then lies past its end, and reads as empty.
  std::vector<uint8_t> image = build_module(description);
  image.resize(1084 + 1024);
  ASSERT_TRUE(load_image(image));
  run_ticks(6);
  ASSERT_EQ(module_player.row, 65);
  ChannelState before = channel(0);
  run_ticks(1);
  EXPECT_EQ(channel(0).period, before.period);
  EXPECT_EQ(channel(0).effect, 0);
  EXPECT_EQ(channel(0).param, 0);
}

}  // namespace
