// The mixer: sums, gains and sides, the conversion to 16-bit values, the play position's
// movement and loop wrap, and the frame and tick clock of make_frames.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "music_fixtures.hpp"

namespace {

// Bytes a test sample plays: a ramp 0, 1, 2 ... 255 (as signed bytes).
const int8_t* ramp_bytes() {
  static int8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<int8_t>(static_cast<uint8_t>(i));
  return bytes;
}

// A loaded player of channel_count channels with every channel silent, and no tick due
// for a long while, so that the channels' mixer fields set by a test stay as they are.
void quiet_player(int channel_count) {
  ModuleDescription description = module_of({{}});
  description.channel_count = channel_count;
  description.signature = signature_for(channel_count);
  ASSERT_TRUE(load_description(description));
  module_player.samples_left = 1000000;
}

// Channel i plays `byte` at mix volume `volume`, standing still.
void hold_byte(int i, int8_t byte, int32_t volume) {
  static int8_t held[MAX_CHANNELS][4];
  held[i][0] = byte;
  ChannelState& c = channel(i);
  c.sample_data = held[i];
  c.sample_position = 0;
  c.end = 4;
  c.loop_length = 0;
  c.step = 0;
  c.fraction = 0;
  c.mix_volume = volume;
}

struct SumCase {
  int channel_count;
  int8_t byte;         // every channel plays it at mix volume 64
  int64_t left_sum, right_sum;
  int16_t left, right;
};
void PrintTo(const SumCase& c, std::ostream* os) {
  *os << c.channel_count << " channels playing byte " << int(c.byte);
}

class AllChannels : public ::testing::TestWithParam<SumCase> {};

TEST_P(AllChannels, SumAndConvertWithoutClipping) {
  const SumCase& c = GetParam();
  quiet_player(c.channel_count);
  for (int i = 0; i < c.channel_count; ++i) hold_byte(i, c.byte, 64);
  int64_t left = 0, right = 0;
  mix_frame(module_player, left, right);
  EXPECT_EQ(left, c.left_sum);
  EXPECT_EQ(right, c.right_sum);
  int16_t out[4];
  make_frames(out, 2);
  EXPECT_EQ(out[0], c.left);
  EXPECT_EQ(out[1], c.right);
  EXPECT_EQ(out[2], c.left);
  EXPECT_EQ(out[3], c.right);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllChannels,
    ::testing::Values(
        SumCase{4, -128, -1431650304, -1431650304, -21845, -21845},
        SumCase{4, 127, 8128LL * 174762, 8128LL * 174762, 21674, 21674},
        // Three channels: the right side takes two at own gain 131072 and one at 43690,
        // 8128 x 305834, past the 32-bit range; the quotient 37930 keeps its low 16 bits.
        SumCase{3, 127, 8128LL * (131072 + 2 * 43690), 8128LL * (2 * 131072 + 43690), 27093,
                static_cast<int16_t>(37930 - 65536)},
        // Eight channels: gains 32768 and 10922, four channels on each side.
        SumCase{8, 127, 8128LL * 4 * (32768 + 10922), 8128LL * 4 * (32768 + 10922), 21674,
                21674},
        // 31 channels: gains 8738 and 2912; the left side has channels 0, 3, 4, 7 ... 27,
        // 28 (15) at own gain and the 16 others at other gain; the right the reverse.
        SumCase{31, -128, -8192LL * (15 * 8738 + 16 * 2912), -8192LL * (16 * 8738 + 15 * 2912),
                -22207, -22936},
        // One channel: channel_count / 2 = 0 gives both gains 0.
        SumCase{1, 127, 0, 0, 0, 0}));

struct SideCase {
  int channel_count;
  int channel;
  int16_t left, right;
};
void PrintTo(const SideCase& c, std::ostream* os) {
  *os << "channel " << c.channel << " of " << c.channel_count;
}

class OneChannel : public ::testing::TestWithParam<SideCase> {};

TEST_P(OneChannel, ReachesItsOwnSideFullyAndTheOtherAtOneThird) {
  const SideCase& c = GetParam();
  quiet_player(c.channel_count);
  hold_byte(c.channel, 100, 64);
  int16_t out[2];
  make_frames(out, 1);
  EXPECT_EQ(out[0], c.left);
  EXPECT_EQ(out[1], c.right);
}

// Byte 100 at volume 64 is 6400. Four channels: 6400 x 65536 / 65536 and
// 6400 x 21845 / 65536. Eight: halved gains.
INSTANTIATE_TEST_SUITE_P(Table, OneChannel,
                         ::testing::Values(SideCase{4, 0, 6400, 2133},
                                           SideCase{8, 0, 3200, 1066}, SideCase{8, 1, 1066, 3200},
                                           SideCase{8, 2, 1066, 3200}, SideCase{8, 3, 3200, 1066},
                                           SideCase{8, 4, 3200, 1066}, SideCase{8, 5, 1066, 3200},
                                           SideCase{8, 6, 1066, 3200}, SideCase{8, 7, 3200, 1066}));

TEST(Mixer, NegativeSumsAreDividedTowardZero) {
  quiet_player(4);
  hold_byte(0, -1, 2);  // left: -2 x 65536
  hold_byte(1, 1, 3);   // left: 3 x 21845 = 65535
  int64_t left = 0, right = 0;
  mix_frame(module_player, left, right);
  ASSERT_EQ(left, -65537);
  int16_t out[2];
  make_frames(out, 1);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], (-2 * 21845 + 3 * 65536) / 65536);
}

struct WrapCase {
  uint32_t position, end, loop_length;
  uint32_t played;  // the position whose byte is played
};
void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << "position " << c.position << ", end " << c.end << ", loop length " << c.loop_length;
}

class LoopWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(LoopWrap, TakesAsManyLoopLengthsAsItNeedsWithinOneFrame) {
  const WrapCase& c = GetParam();
  quiet_player(4);
  ChannelState& ch = channel(0);
  ch.sample_data = ramp_bytes();
  ch.sample_position = c.position;
  ch.end = c.end;
  ch.loop_length = c.loop_length;
  ch.step = 0;
  ch.mix_volume = 1;
  int64_t left = 0, right = 0;
  mix_frame(module_player, left, right);
  EXPECT_EQ(ch.sample_position, c.played);
  EXPECT_EQ(left, static_cast<int64_t>(static_cast<int8_t>(c.played)) * 65536);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopWrap,
                         ::testing::Values(WrapCase{9, 10, 4, 9}, WrapCase{10, 10, 4, 6},
                                           WrapCase{23, 10, 4, 7}, WrapCase{250, 10, 10, 0},
                                           WrapCase{4000000000u, 200, 50, 150},
                                           WrapCase{1000, 1, 1, 0}));

TEST(Mixer, OneShotSampleStopsAtItsEnd) {
  quiet_player(4);
  static const int8_t bytes[5] = {10, 20, 30, 40, 50};
  ChannelState& ch = channel(0);
  ch.sample_data = bytes;
  ch.end = 4;
  ch.loop_length = 0;
  ch.step = 65536;  // one byte a frame
  ch.mix_volume = 1;
  int16_t out[2 * 6];
  make_frames(out, 6);
  const int16_t expected[6] = {10, 20, 30, 40, 0, 0};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(out[2 * f], expected[f]) << f;
  EXPECT_EQ(ch.sample_position, 4u);  // no further movement once finished
}

TEST(Mixer, FractionCarriesSubBytePositions) {
  quiet_player(4);
  ChannelState& ch = channel(0);
  ch.sample_data = ramp_bytes();
  ch.end = 256;
  ch.step = 11177;  // period 428
  ch.mix_volume = 1;
  int64_t left, right;
  for (int f = 0; f < 100; ++f) mix_frame(module_player, left, right);
  EXPECT_EQ(ch.sample_position, 100u * 11177u / 65536u);
  EXPECT_EQ(ch.fraction, static_cast<int32_t>(100u * 11177u % 65536u));
}

TEST(Mixer, PeriodBelow73StepsMoreThanOneBytePerFrame) {
  ASSERT_TRUE(load_rows({"50 01"}));  // step 4784128 / 50 = 95682
  int16_t out[2 * 6];
  make_frames(out, 6);
  EXPECT_EQ(channel(0).step, 95682u);
  for (int f = 0; f < 6; ++f) {
    int64_t position = static_cast<int64_t>(f) * 95682 / 65536;  // 0, 1, 2, 4, 5, 7
    EXPECT_EQ(out[2 * f], position * 64) << f;
  }
}

TEST(Mixer, StepZeroPlaysTheSameByteAsAConstant) {
  quiet_player(4);
  hold_byte(0, -7, 10);
  int16_t out[2 * 4];
  make_frames(out, 4);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(out[2 * f], -70);
  EXPECT_EQ(channel(0).sample_position, 0u);
}

TEST(Mixer, SelectingASampleOfLengthZeroSilencesTheChannel) {
  ModuleDescription description = module_of({{"C-2 01", "--- 04"}});
  description.samples.push_back(SampleDescription{});  // sample 4: length 0
  ASSERT_TRUE(load_description(description));
  std::vector<int16_t> out(2 * 5760);
  make_frames(out.data(), 5760);  // row 0: the ramp
  int sounding = 0;
  for (int16_t v : out) sounding += v != 0;
  EXPECT_GT(sounding, 5000);
  make_frames(out.data(), 5760);  // row 1: sample 4
  EXPECT_EQ(channel(0).end, 0u);
  for (int16_t v : out) ASSERT_EQ(v, 0);
}

// ---- make_frames: tick clock, blocks, odd counts -----------------------------------------

TEST(MakeFrames, TheFirstFrameProcessesTheFirstTick) {
  ASSERT_TRUE(load_rows({"C-2 01"}));
  int16_t out[2];
  make_frames(out, 1);
  EXPECT_EQ(module_player.tick, 1);
  EXPECT_EQ(module_player.samples_left, 959);
  EXPECT_EQ(channel(0).step, 11177u);
  int16_t more[2 * 959];
  make_frames(more, 959);
  EXPECT_EQ(module_player.tick, 1);
  EXPECT_EQ(module_player.samples_left, 0);
  make_frames(out, 1);
  EXPECT_EQ(module_player.tick, 2);
}

TEST(MakeFrames, OddCountsEndWithOneFrameAndSplitRequestsMatchOneRequest) {
  const std::vector<std::string> rows = {"C-2 01 | E-2 02 | G-2 03 | C-3 01 037",
                                         "D-2 01 A01 | --- 00 481 | --- | --- 00 E93"};
  const uint32_t counts[] = {3, 1, 2, 7, 4801, 1000, 5, 6};
  uint32_t total = 0;
  for (uint32_t n : counts) total += n;

  ASSERT_TRUE(load_rows(rows));
  std::vector<int16_t> whole(2 * total);
  make_frames(whole.data(), total);

  ASSERT_TRUE(load_rows(rows));
  std::vector<int16_t> split(2 * total + 2, 0x5A5A);
  uint32_t at = 0;
  for (uint32_t n : counts) {
    make_frames(split.data() + 2 * at, n);
    at += n;
    // Nothing written past the frames asked for.
    EXPECT_EQ(split[2 * at], 0x5A5A) << at;
    EXPECT_EQ(split[2 * at + 1], 0x5A5A) << at;
  }
  split.resize(2 * total);
  EXPECT_EQ(split, whole);
  int nonzero = 0;
  for (int16_t v : whole) nonzero += v != 0;
  EXPECT_GT(nonzero, static_cast<int>(total));  // the fixture makes sound
}

TEST(MakeFrames, DoesNothingWithoutAPublishedPlayer) {
  std::vector<uint8_t> image(100, 0);
  ASSERT_FALSE(load_image(image));
  int16_t out[4] = {1, 2, 3, 4};
  make_frames(out, 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
}

TEST(MakeFrames, ZeroFramesMakeNothingAndProcessNoTick) {
  ASSERT_TRUE(load_rows({"C-2 01"}));
  int16_t out[2] = {9, 9};
  make_frames(out, 0);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(module_player.tick, 0);
  EXPECT_EQ(module_player.samples_left, 0);
}

}  // namespace
