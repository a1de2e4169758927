// The replayer on small hand-built modules: speed and tempo, row and position flow, and
// each effect's action on the channel state, tick by tick.
#include <gtest/gtest.h>

#include <ostream>

#include "music_fixtures.hpp"

namespace {

// ---- speed, tempo and row length ---------------------------------------------------------

struct TempoCase {
  // Column four of row 0 in channel 0. In these cases F01 and F03 set the ticks per row, while
  // F20, F7D and FFF set the tempo, and each leaves the other value at its start.
  const char* effect;
  int ticks_per_row;
  // Comes out as 120000 / tempo, rounded down: 125 gives 960, 32 gives 3750 and 255 gives 470
  // (470.58 before rounding). The row length in frames is this times ticks_per_row, so the
  // rounding loss is carried into it: 6 x 470 = 2820.
  int samples_per_tick;
  int row_frames;
};
// GoogleTest finds PrintTo by the type of its argument, so it has to stay in the namespace of the
// case struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const TempoCase& c, std::ostream* os) { *os << "effect " << c.effect; }

class SpeedAndTempo : public ::testing::TestWithParam<TempoCase> {};

// Frames between the song position's changes of row, made by the mixer's tick clock.
TEST_P(SpeedAndTempo, SetTicksPerRowFramesPerTickAndRowLength) {
  const TempoCase& c = GetParam();
  // The tests share one module_player and rely on loading to bring speed, tempo and position back
  // to their start. A failed load must end the test, because the checks after it would run on the
  // state of an earlier module.
  ASSERT_TRUE(load_rows({std::string("C-2 01 ") + c.effect}));
  int16_t out[2];
  std::vector<int> changes;
  // Read before the first frame, so that a change made by frame 0 is counted too. With F01 the
  // only tick of row 0 is processed at frame 0, and changes[0] is 0.
  SongPosition last = read_song_position(module_player);
  // The slowest case, F20, needs 5 x 3750 + 2 x 22500 = 63750 frames for its third change, so the
  // limit leaves room and only stops a song that stands still. A case with longer rows may need a
  // higher one.
  for (int frame = 0; frame < 100000 && changes.size() < 3; ++frame) {
    make_frames(out, 1);
    SongPosition now = read_song_position(module_player);
    if (now.row != last.row) changes.push_back(frame);
    last = now;
  }
  // Ends the test here if the loop ran into its frame limit, since the lines below index changes
  // up to 2.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(module_player.speed, c.ticks_per_row);
  EXPECT_EQ(module_player.samples_per_tick, c.samples_per_tick);
  // Differences between changes give a whole row. The first change alone would not do, as it comes
  // one tick early: 4800 frames instead of 5760 at the start values.
  EXPECT_EQ(changes[1] - changes[0], c.row_frames);
  EXPECT_EQ(changes[2] - changes[1], c.row_frames);
  // The row changes when the last tick of a row is processed: row 0 ends after
  // ticks_per_row ticks, and the position already names row 1 during its last tick.
  EXPECT_EQ(changes[0], (c.ticks_per_row - 1) * c.samples_per_tick);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeedAndTempo,
                         ::testing::Values(TempoCase{"000", 6, 960, 5760},  // the start
                                           TempoCase{"F03", 3, 960, 2880},
                                           TempoCase{"F7D", 6, 960, 5760},  // tempo 125
                                           TempoCase{"F20", 6, 3750, 22500},
                                           TempoCase{"FFF", 6, 470, 2820},
                                           TempoCase{"F01", 1, 960, 960}));

struct DelayCase {
  const char* row;
  // Speed times (z + 1) for each EEz in the row, multiplied across the channels: EE1 twice gives 6
  // x 2 x 2 = 24, and EEF four times gives 6 x 16 x 16 x 16 x 16 = 393216. An F03 in the same row
  // counts for that row already, whether it stands left or right of the delay: 3 x 3 = 9.
  int first_row_ticks;
  int second_row_ticks;
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << "row '" << c.row << "'"; }

class PatternDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(PatternDelay, LengthensItsRowAndKeepsALaterSpeed) {
  const DelayCase& c = GetParam();
  ASSERT_TRUE(load_rows({c.row}));
  // The longest case takes 393216 ticks, far above the helper's default limit of 10000, at which
  // it would return -1.
  EXPECT_EQ(ticks_until_row_changes(1000000), c.first_row_ticks);
  // The first call stops on the tick that moved the song to row 1, so this one counts row 1 from
  // its first tick. It shows that the delay is gone and a new speed has stayed.
  EXPECT_EQ(ticks_until_row_changes(), c.second_row_ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternDelay,
    ::testing::Values(DelayCase{"--- 00 EE2", 18, 6}, DelayCase{"--- 00 EE2 | | --- 00 F03", 9, 3},
                      DelayCase{"--- 00 F03 | | --- 00 EE2", 9, 3},
                      DelayCase{"--- 00 EE1 | --- 00 EE1", 24, 6},
                      DelayCase{"--- 00 EEF | --- 00 EEF | --- 00 EEF | --- 00 EEF", 393216, 6}));

// A plain TEST can share its name with the parameterized suite, because that one is registered
// under the prefix of its instantiation, as Table/PatternDelay.
TEST(PatternDelay, PerTickEffectsRunAndCountThroughTheDelayedTicks) {
  // 9 ticks: the slide runs on ticks 1 to 8, the cut (z = 7) lies beyond the 3 of speed.
  ASSERT_TRUE(load_rows({"C-2 01 EE2 | C-2 01 A01 | --- 00 F03 | C-2 01 EC7"}));
  for (int tick = 0; tick < 9; ++tick) {
    process_tick();
    // Tick 0 only reads the row, so the volume is still 64 there. The slide then takes 1 on every
    // later tick, including those the delay adds, and reaches 56 on tick 8.
    EXPECT_EQ(channel(1).volume, 64 - tick) << tick;
    EXPECT_EQ(channel(3).volume, tick >= 7 ? 0 : 64) << tick;
  }
  // The last tick of a row moves the player on at once: after the ninth tick, row and tick name
  // what the next call will process.
  EXPECT_EQ(module_player.row, 1);
  EXPECT_EQ(module_player.tick, 0);
}

// ---- breaks and jumps --------------------------------------------------------------------

struct FlowCase {
  const char* row;  // row 0 of the pattern at position 0
  int song_length;
  int position;     // where the song goes on
  // The parameter of D is read as two decimal digits, high x 10 + low, even when a digit is above
  // 9: 1A gives 10 + 10 = 20 and FF gives 165. Results above 63 become row 0, so D63 is the last
  // that is taken as it stands and D64 the first that is not.
  int row_after;
};
void PrintTo(const FlowCase& c, std::ostream* os) {
  *os << "row '" << c.row << "', song length " << c.song_length;
}

class BreakAndJump : public ::testing::TestWithParam<FlowCase> {};

TEST_P(BreakAndJump, ContinueAtTheirPositionAndRow) {
  const FlowCase& c = GetParam();
  // The module has four patterns in every case and only the song length varies. Rows B02 and D15
  // are tried in both channel orders, since the position of one and the row of the other must
  // combine either way.
  ModuleDescription description = module_of({{c.row}, {}, {}, {}});
  description.song_length = c.song_length;
  ASSERT_TRUE(load_description(description));
  // One whole row at the starting speed of 6. The jump is carried out on the last of these ticks,
  // so fewer would still find row 0.
  run_ticks(6);
  EXPECT_EQ(module_player.position, c.position);
  EXPECT_EQ(module_player.row, c.row_after);
  // These are the values for no pending jump, the same as in the case without an effect. Left set,
  // they would make the end of the next row jump again.
  EXPECT_EQ(module_player.jump_position, -1);
  EXPECT_EQ(module_player.jump_row, 0);
  SongPosition song_position = read_song_position(module_player);
  EXPECT_EQ(song_position.order, c.position);
  EXPECT_EQ(song_position.pattern, c.position);  // position n plays pattern n
  EXPECT_EQ(song_position.row, c.row_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BreakAndJump,
    ::testing::Values(FlowCase{"", 4, 0, 1}, FlowCase{"--- 00 D10", 4, 1, 10},
                      FlowCase{"--- 00 D1A", 4, 1, 20}, FlowCase{"--- 00 D64", 4, 1, 0},
                      FlowCase{"--- 00 DFF", 4, 1, 0}, FlowCase{"--- 00 D63", 4, 1, 63},
                      FlowCase{"--- 00 D10", 1, 0, 10},  // from the last position: to 0
                      FlowCase{"--- 00 B02", 4, 2, 0},
                      FlowCase{"--- 00 B02 | --- 00 D15", 4, 2, 15},
                      FlowCase{"--- 00 D15 | --- 00 B02", 4, 2, 15},
                      FlowCase{"--- 00 B04", 4, 0, 0},  // not below the song length
                      FlowCase{"--- 00 B09 | --- 00 D05", 4, 0, 5}));

TEST(BreakAndJump, LastRowMovesToTheNextPositionAndTheSongWrapsToZero) {
  ASSERT_TRUE(load_description(module_of({{}, {}})));
  // An empty pattern still plays its 64 rows, here 384 ticks for each of the two positions.
  for (int row = 0; row < 64; ++row) run_ticks(6);
  EXPECT_EQ(module_player.position, 1);
  EXPECT_EQ(module_player.row, 0);
  for (int row = 0; row < 64; ++row) run_ticks(6);
  EXPECT_EQ(module_player.position, 0);
  EXPECT_EQ(module_player.row, 0);
}

TEST(PatternLoop, PlaysRowsEightToFifteenThreeTimes) {
  std::vector<std::string> rows(16);
  rows[8] = "--- 00 E60";
  // E62 asks for two repeats on top of the first pass, so rows 8 to 15 are heard three times. The
  // start comes from the E60 in row 8, which is met again on each pass.
  rows[15] = "--- 00 E62";
  ASSERT_TRUE(load_rows(rows));
  std::vector<int> played;
  for (int n = 0; n < 40; ++n) {
    // Taken before the ticks run, when row names the row about to be played. Reading it afterwards
    // would shift the list by one.
    played.push_back(module_player.row);
    run_ticks(6);
  }
  std::vector<int> expected;
  for (int r = 0; r < 16; ++r) expected.push_back(r);
  for (int pass = 0; pass < 2; ++pass)
    for (int r = 8; r < 16; ++r) expected.push_back(r);
  // The first pass gives 16 entries and the two repeats 8 each, 32 in all, so rows 16 to 23 fill
  // the list up to 40 and show that the song leaves the loop.
  for (int r = 16; expected.size() < 40; ++r) expected.push_back(r);
  EXPECT_EQ(played, expected);
  EXPECT_EQ(module_player.loop_count, 0);
  EXPECT_EQ(module_player.loop_row, 8);
}

// ---- notes, samples, periods -------------------------------------------------------------

TEST(Note, Period428GivesStep11177AndTheHeaderVolume) {
  ASSERT_TRUE(load_rows({"C-2 02"}));
  process_tick();
  EXPECT_EQ(channel(0).note_period, 428);
  EXPECT_EQ(channel(0).period, 428);
  // The step is 4784128 / period, rounded down: 4784128 / 428 gives 11177.
  EXPECT_EQ(channel(0).step, 11177u);
  EXPECT_EQ(channel(0).volume, 48);
  EXPECT_EQ(channel(0).mix_volume, 48);
  // Cells count samples from 1 and the player from 0, so cell sample 02 is index 1. Lengths are in
  // words in the header and in bytes here, which makes end 2000 for 1000 words.
  EXPECT_EQ(channel(0).sample, 1);
  EXPECT_EQ(channel(0).sample_data, module_player.samples[1].data);
  EXPECT_EQ(channel(0).end, 2000u);
  EXPECT_EQ(channel(0).loop_length, 0u);
}

struct FinetuneCase {
  uint8_t header_finetune;
  const char* effect;
  // Only the low nibble of the finetune counts, and 8 to 15 stand for -8 to -1: 8 and 0xF8 both
  // give the longer period 453, and F gives 431. An E5z in the row replaces the header's value, so
  // E50 brings a header finetune of 1 back to 428.
  int note_period;
};
void PrintTo(const FinetuneCase& c, std::ostream* os) {
  *os << "header finetune " << int(c.header_finetune) << ", effect " << c.effect;
}

class Finetune : public ::testing::TestWithParam<FinetuneCase> {};

TEST_P(Finetune, ScalesTheNotePeriod) {
  const FinetuneCase& c = GetParam();
  ModuleDescription description = module_of({{std::string("C-2 01 ") + c.effect}});
  description.samples[0].finetune = c.header_finetune;
  ASSERT_TRUE(load_description(description));
  process_tick();
  EXPECT_EQ(channel(0).note_period, c.note_period);
}

INSTANTIATE_TEST_SUITE_P(Table, Finetune,
                         ::testing::Values(FinetuneCase{0, "000", 428}, FinetuneCase{1, "000", 424},
                                           FinetuneCase{8, "000", 453}, FinetuneCase{0xF8, "000", 453},
                                           FinetuneCase{0, "E58", 453}, FinetuneCase{1, "E50", 428},
                                           FinetuneCase{0, "E5F", 431}));

TEST(Note, SampleNumberAbove31SelectsSampleOne) {
  // Cell sample numbers are hexadecimal, so 28 is 40. Row 0 selects sample 2 first; otherwise
  // index 0 could simply be left from the start.
  ModuleDescription description = module_of({{"--- 02", "C-2 28"}});
  description.samples[0].volume = 33;
  ASSERT_TRUE(load_description(description));
  // Six ticks finish row 0 and the seventh is tick 0 of row 1, where notes and sample numbers are
  // read.
  run_ticks(7);
  EXPECT_EQ(channel(0).sample, 0);
  EXPECT_EQ(channel(0).sample_data, module_player.samples[0].data);
  EXPECT_EQ(channel(0).volume, 33);
  EXPECT_EQ(channel(0).end, 4000u);
}

TEST(Note, SampleNumberAloneChangesTheSampleAndKeepsThePlayPosition) {
  ASSERT_TRUE(load_rows({"C-2 01", "--- 03"}));
  run_ticks(6);
  // Only the mixer moves the play position, so a value set by hand stays until a tick changes it.
  // 321 even lies beyond the 32 bytes of sample 3, and the tick still keeps it.
  channel(0).sample_position = 321;
  process_tick();
  EXPECT_EQ(channel(0).sample_position, 321u);
  EXPECT_EQ(channel(0).sample_data, module_player.samples[2].data);
  EXPECT_EQ(channel(0).loop_length, 32u);
  EXPECT_EQ(channel(0).period, 428);
}

TEST(Note, HeaderVolumeAbove64MixesAt64UntilSetLower) {
  ModuleDescription description = module_of({{"C-2 01", "--- 00 A0F", "--- 00 C20"}});
  description.samples[0].volume = 200;
  ASSERT_TRUE(load_description(description));
  process_tick();
  EXPECT_EQ(channel(0).volume, 200);
  EXPECT_EQ(channel(0).mix_volume, 64);
  run_ticks(11);  // row 1 slides down 5 x 15
  // The slide works on the unclamped volume, 200 - 75 = 125. The limit of 64 applies to mix_volume
  // alone, so the first part of such a slide cannot be heard.
  EXPECT_EQ(channel(0).volume, 125);
  EXPECT_EQ(channel(0).mix_volume, 64);
  process_tick();
  EXPECT_EQ(channel(0).volume, 32);
  EXPECT_EQ(channel(0).mix_volume, 32);
}

TEST(SampleOffset, StartsTheNoteFurtherInAndRemembersItsParameter) {
  ASSERT_TRUE(load_rows({"C-2 01 904", "C-2 01 900", "--- 00 902"}));
  process_tick();
  // The offset is the parameter times 256 bytes: 4 x 256 = 1024. In row 1 the parameter 0 takes
  // the 4 from offset_memory and gives the same start.
  EXPECT_EQ(channel(0).sample_position, 1024u);
  EXPECT_EQ(channel(0).offset_memory, 4);
  run_ticks(5);
  channel(0).sample_position = 7;
  process_tick();
  EXPECT_EQ(channel(0).sample_position, 1024u);
  run_ticks(5);
  channel(0).sample_position = 7;
  process_tick();  // no note: no offset, memory kept
  EXPECT_EQ(channel(0).sample_position, 7u);
  EXPECT_EQ(channel(0).offset_memory, 4);
}

// ---- pitch effects -----------------------------------------------------------------------

TEST(Arpeggio, CyclesNoteThreeAndSevenSemitonesUpAndResetsOnTheNextRow) {
  ASSERT_TRUE(load_rows({"C-2 01 037", "--- 00 A01"}));
  // Tick modulo 3 picks the plain note, the high nibble or the low nibble. The row ends on 285, so
  // the tick after the loop has to restore 428 itself; its A01 keeps that row from being an
  // arpeggio.
  const int expected[6] = {428, 359, 285, 428, 359, 285};
  for (int tick = 0; tick < 6; ++tick) {
    process_tick();
    EXPECT_EQ(channel(0).period, expected[tick]) << tick;
    EXPECT_EQ(channel(0).step, 4784128u / static_cast<uint32_t>(expected[tick])) << tick;
  }
  process_tick();
  EXPECT_EQ(channel(0).period, 428);
}

TEST(TonePortamento, SlidesTowardsTheNoteWithoutRestartingTheSample) {
  ASSERT_TRUE(load_rows({"C-2 01", "D-2 02 305", "--- 00 300", "C-3 00 310"}));
  run_ticks(6);
  channel(0).sample_position = 777;
  // The first tick reads the row and does not slide, so six ticks make five steps of 5: 428 - 25 =
  // 403.
  const int expected[6] = {428, 423, 418, 413, 408, 403};
  for (int tick = 0; tick < 6; ++tick) {
    process_tick();
    EXPECT_EQ(channel(0).period, expected[tick]) << tick;
  }
  EXPECT_EQ(channel(0).sample_position, 777u);
  EXPECT_EQ(channel(0).note_period, 381);
  EXPECT_EQ(channel(0).porta_target, 381);
  // The sample number changed data, end and volume at once.
  EXPECT_EQ(channel(0).sample_data, module_player.samples[1].data);
  EXPECT_EQ(channel(0).end, 2000u);
  EXPECT_EQ(channel(0).volume, 48);
  // A parameter of 0 keeps the speed; the slide stops at the target.
  run_ticks(6);
  // Five more steps would lead from 403 to 378, past the target, so the last one is cut to 381.
  EXPECT_EQ(channel(0).period, 381);
  EXPECT_EQ(channel(0).porta_speed, 5);
  run_ticks(6);  // down to 214 by 16 a tick: 381 - 5 x 16
  EXPECT_EQ(channel(0).period, 301);
  EXPECT_EQ(channel(0).sample_position, 777u);
}

TEST(Portamento, UpPastZeroStopsThePlayPosition) {
  ASSERT_TRUE(load_rows({"B-3 01 1FF"}));
  int16_t out[2 * 1000];
  // Frames 0 to 959 belong to tick 0, so the slide acts 40 frames before the end of this block.
  // The play position has moved by then and stops inside the sample.
  make_frames(out, 1000);  // tick 1 at frame 960 takes 113 - 255 below 0
  EXPECT_EQ(channel(0).period, 0);
  EXPECT_EQ(channel(0).step, 0u);
  uint32_t stopped_at = channel(0).sample_position;
  make_frames(out, 1000);
  EXPECT_EQ(channel(0).sample_position, stopped_at);
  // The channel keeps adding its byte as a constant.
  EXPECT_EQ(out[0], static_cast<int16_t>(static_cast<int8_t>(stopped_at) * 64));
  EXPECT_EQ(out[1998], out[0]);
}

TEST(Portamento, DownAndFineSlidesMoveThePeriodUnlimited) {
  ASSERT_TRUE(load_rows({"C-2 01 2FF", "--- 00 E1F", "--- 00 E23"}));
  run_ticks(6);
  EXPECT_EQ(channel(0).period, 428 + 5 * 255);
  process_tick();
  // Fine slides act once, on tick 0. The five ticks left in that row change nothing more, so the
  // six ticks below add just the 3 of the next row.
  EXPECT_EQ(channel(0).period, 428 + 5 * 255 - 15);
  run_ticks(6);
  EXPECT_EQ(channel(0).period, 428 + 5 * 255 - 15 + 3);
}

// ---- oscillators -------------------------------------------------------------------------

struct OscillatorCase {
  uint8_t waveform, phase, depth;
  // Per unit of depth, shape 1 is -1 - 8 x phase up to phase 31 and then restarts at 255: phase 31
  // gives -249 and phase 63 gives 7. Shape 2 is 255 and then -257, not -255. The low two bits
  // choose the shape, so 5 acts as 1 and 6 as 2.
  int32_t value;
};
void PrintTo(const OscillatorCase& c, std::ostream* os) {
  *os << "waveform " << int(c.waveform) << ", phase " << int(c.phase) << ", depth " << int(c.depth);
}

class OscillatorShape : public ::testing::TestWithParam<OscillatorCase> {};

TEST_P(OscillatorShape, GivesWaveformTimesDepth) {
  ASSERT_TRUE(load_rows({}));  // the oscillator belongs to the published player
  const OscillatorCase& c = GetParam();
  Oscillator oscillator{0, c.waveform, c.phase, 0, c.depth};
  update_oscillator(oscillator);
  EXPECT_EQ(oscillator.value, c.value);
  // A phase above 63 is reduced only for the lookup and stays as stored: 80 gives the value of 16
  // but is still 80 afterwards.
  EXPECT_EQ(oscillator.phase, c.phase);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OscillatorShape,
    ::testing::Values(OscillatorCase{0, 0, 15, 0}, OscillatorCase{0, 16, 1, 255},
                      OscillatorCase{0, 8, 2, 360}, OscillatorCase{0, 48, 1, -255},
                      OscillatorCase{0, 64 + 16, 1, 255},  // 64 steps a cycle
                      OscillatorCase{1, 0, 1, -1}, OscillatorCase{1, 31, 1, -249},
                      OscillatorCase{1, 32, 1, 255}, OscillatorCase{1, 63, 2, 14},
                      OscillatorCase{2, 0, 1, 255}, OscillatorCase{2, 31, 1, 255},
                      OscillatorCase{2, 32, 3, -771}, OscillatorCase{6, 40, 1, -257},
                      OscillatorCase{5, 32, 1, 255}));

TEST(OscillatorShape, RandomDrawsFromOneSharedGenerator) {
  ASSERT_TRUE(load_rows({}));
  Oscillator a{0, 3, 0, 0, 1};
  Oscillator b{0, 7, 0, 0, 2};
  // The largest 29-bit state. A draw uses the state before it advances, as (state >> 20) - 255:
  // here 511 - 255 = 256, the top of the range, while state 0 gives -255.
  module_player.random_state = (1u << 29) - 1;
  update_oscillator(a);
  EXPECT_EQ(a.value, 256);
  EXPECT_EQ(module_player.random_state, (1u << 29) - 48);  // (x * 65 + 17) mod 2^29
  update_oscillator(b);
  EXPECT_EQ(b.value, 2 * (static_cast<int32_t>(((1u << 29) - 48) >> 20) - 255));
  EXPECT_EQ(module_player.random_state, (((1u << 29) - 48) * 65u + 17u) & ((1u << 29) - 1));
}

struct WaveformCommandCase {
  const char* command;  // E4z or E7z
  uint8_t waveform;
  int32_t value_at_tick_1;  // speed 8, depth 1: phase 8
  bool phase_kept;
};
void PrintTo(const WaveformCommandCase& c, std::ostream* os) { *os << "command " << c.command; }

class WaveformCommand : public ::testing::TestWithParam<WaveformCommandCase> {};

TEST_P(WaveformCommand, SetsTheShapeAndWhetherANoteResetsThePhase) {
  const WaveformCommandCase& c = GetParam();
  // The second character tells E4z from E7z, and the effect of row 1 must drive the same
  // oscillator.
  bool tremolo = c.command[1] == '7';
  std::string effect = tremolo ? "781" : "481";
  ASSERT_TRUE(load_rows({std::string("C-2 01 ") + c.command, "--- 00 " + effect, "D-2 01"}));
  run_ticks(6);
  // A reference into the live channel, so the later checks see what the following ticks do to it.
  Oscillator& oscillator = tremolo ? channel(0).tremolo : channel(0).vibrato;
  EXPECT_EQ(oscillator.waveform, c.waveform);
  run_ticks(2);
  EXPECT_EQ(oscillator.phase, 8);
  EXPECT_EQ(oscillator.value, c.value_at_tick_1);
  run_ticks(4);
  // The phase grows by the speed on ticks 1 to 5: 5 x 8 = 40. The new note then clears it unless
  // bit 2 of the waveform is set, as in 4 to 7; E4F is stored as 7.
  EXPECT_EQ(oscillator.phase, 40);
  process_tick();  // a new note
  EXPECT_EQ(oscillator.phase, c.phase_kept ? 40 : 0);
  EXPECT_EQ(oscillator.value, 0);  // cleared when the row is read
}

// Random: the row action draws -255 from state 0, and tick 1 draws from state 17: -255.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveformCommand,
    ::testing::Values(WaveformCommandCase{"E40", 0, 180, false},
                      WaveformCommandCase{"E41", 1, -65, false},
                      WaveformCommandCase{"E42", 2, 255, false},
                      WaveformCommandCase{"E43", 3, -255, false},
                      WaveformCommandCase{"E44", 4, 180, true},
                      WaveformCommandCase{"E45", 5, -65, true},
                      WaveformCommandCase{"E46", 6, 255, true},
                      WaveformCommandCase{"E47", 7, -255, true},
                      WaveformCommandCase{"E4F", 7, -255, true},
                      WaveformCommandCase{"E70", 0, 180, false},
                      WaveformCommandCase{"E76", 6, 255, true}));

TEST(Vibrato, OffsetsTheStepDivisor) {
  ASSERT_TRUE(load_rows({"C-2 01 488"}));
  process_tick();  // phase 0: value 0
  EXPECT_EQ(channel(0).step, 11177u);
  process_tick();  // phase 8: 180 x 8 = 1440, >> 7 = 11
  EXPECT_EQ(channel(0).vibrato.value, 1440);
  EXPECT_EQ(channel(0).step, 4784128u / (428 + 11));
  // The vibrato bends only the step. If it were written into the period, the offsets would add up
  // from tick to tick.
  EXPECT_EQ(channel(0).period, 428);
}

struct TremoloCase {
  uint8_t header_volume;
  // From volume 40 the tick gives 40 + 31 = 71, held at 64, or 40 - 33 = 7. From volume 10 the
  // lower half gives -23, held at 0. On tick 5 phase 75 has wrapped to 11, back in the upper half.
  int mix_volume[6];  // ticks 0 to 5 of the tremolo row
};
void PrintTo(const TremoloCase& c, std::ostream* os) {
  *os << "header volume " << int(c.header_volume);
}

class Tremolo : public ::testing::TestWithParam<TremoloCase> {};

TEST_P(Tremolo, ClampsTheMixVolumeAndLeavesTheVolume) {
  const TremoloCase& c = GetParam();
  // Square tremolo, speed 15, depth 8: +2040 (>> 6: +31) for phases 0 to 31, -2056 (-33)
  // from phase 32 on; phases 0, 15, 30, 45, 60, 75.
  ModuleDescription description = module_of({{"C-2 01 E72", "--- 00 7F8"}});
  description.samples[0].volume = c.header_volume;
  ASSERT_TRUE(load_description(description));
  run_ticks(6);
  for (int tick = 0; tick < 6; ++tick) {
    process_tick();
    EXPECT_EQ(channel(0).mix_volume, c.mix_volume[tick]) << tick;
    EXPECT_EQ(channel(0).volume, c.header_volume) << tick;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Tremolo,
                         ::testing::Values(TremoloCase{10, {41, 41, 41, 0, 0, 41}},
                                           TremoloCase{60, {64, 64, 64, 27, 27, 64}},
                                           TremoloCase{40, {64, 64, 64, 7, 7, 64}}));

// ---- volume ------------------------------------------------------------------------------

struct VolumeCase {
  const char* effect;
  int start_volume;
  int after_row;
};
void PrintTo(const VolumeCase& c, std::ostream* os) {
  *os << "effect " << c.effect << " from volume " << c.start_volume;
}

class VolumeCommand : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeCommand, ChangesTheVolumeWithinItsLimits) {
  const VolumeCase& c = GetParam();
  ModuleDescription description = module_of({{std::string("C-2 01 ") + c.effect}});
  // The note's sample number loads this volume on tick 0 before the effect acts. Slides then run
  // five times in the row, while C, EA and EB act once.
  description.samples[0].volume = static_cast<uint8_t>(c.start_volume);
  ASSERT_TRUE(load_description(description));
  run_ticks(6);
  EXPECT_EQ(channel(0).volume, c.after_row);
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeCommand,
                         ::testing::Values(VolumeCase{"A20", 10, 20},   // up 2 on ticks 1 to 5
                                           VolumeCase{"A2F", 10, 20},   // low nibble ignored
                                           VolumeCase{"AF0", 10, 64},   // at most 64
                                           VolumeCase{"A03", 10, 0},    // at least 0
                                           VolumeCase{"A02", 64, 54},
                                           VolumeCase{"C7F", 10, 64}, VolumeCase{"C05", 64, 5},
                                           VolumeCase{"EA5", 10, 15}, VolumeCase{"EAF", 60, 64},
                                           VolumeCase{"EB5", 10, 5}, VolumeCase{"EBF", 10, 0},
                                           VolumeCase{"520", 10, 20}, VolumeCase{"602", 10, 0}));

// ---- retrigger, note cut, note delay -----------------------------------------------------

struct TickCommandCase {
  const char* row;
  // E9z restarts on multiples of z after tick 0, so E92 acts on 2 and 4 and E90 on none; a note
  // adds its own start on tick 0. EDz acts on tick z alone, with or without a note, and never when
  // z reaches the row's 6 ticks.
  bool restarted[6];  // ticks 0 to 5: the play position set back to 0
};
void PrintTo(const TickCommandCase& c, std::ostream* os) { *os << "row '" << c.row << "'"; }

class PositionRestart : public ::testing::TestWithParam<TickCommandCase> {};

// Before each tick the play position is moved to 100; a restart sets it to 0.
TEST_P(PositionRestart, HappensOnTheTicksItNames) {
  const TickCommandCase& c = GetParam();
  ASSERT_TRUE(load_rows({"C-2 01", c.row}));
  run_ticks(6);
  for (int tick = 0; tick < 6; ++tick) {
    // Set again before every tick, so that a restart on one tick cannot pass for one on the next.
    channel(0).sample_position = 100;
    channel(0).fraction = 5;
    process_tick();
    EXPECT_EQ(channel(0).sample_position, c.restarted[tick] ? 0u : 100u) << tick;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PositionRestart,
    ::testing::Values(TickCommandCase{"--- 00 E93", {false, false, false, true, false, false}},
                      TickCommandCase{"--- 00 E92", {false, false, true, false, true, false}},
                      TickCommandCase{"--- 00 E90", {false, false, false, false, false, false}},
                      TickCommandCase{"C-2 00 E93", {true, false, false, true, false, false}},
                      TickCommandCase{"C-2 00 ED2", {false, false, true, false, false, false}},
                      TickCommandCase{"C-2 00 ED6", {false, false, false, false, false, false}},
                      TickCommandCase{"--- 00 ED2", {false, false, true, false, false, false}},
                      TickCommandCase{"--- 00 ED0", {true, false, false, false, false, false}}));

TEST(NoteDelay, StartsTheNoteAtTickZWithItsPeriod) {
  ASSERT_TRUE(load_rows({"C-2 01", "D-2 02 ED2"}));
  run_ticks(6);
  channel(0).fraction = 1234;
  for (int tick = 0; tick < 2; ++tick) {
    process_tick();
    EXPECT_EQ(channel(0).period, 428) << tick;
    // The delayed note is stored on tick 0 but reaches period only when it starts, so the old
    // pitch sounds on until then.
    EXPECT_EQ(channel(0).note_period, 381) << tick;
  }
  // The sample number acted at tick 0 already.
  EXPECT_EQ(channel(0).sample_data, module_player.samples[1].data);
  process_tick();
  EXPECT_EQ(channel(0).period, 381);
  EXPECT_EQ(channel(0).sample_position, 0u);
  EXPECT_EQ(channel(0).fraction, 0);
}

TEST(NoteDelay, AtOrAboveTheRowsTicksNeverStartsTheNote) {
  ASSERT_TRUE(load_rows({"C-2 01", "D-2 01 ED6", "--- 00 000"}));
  // Twelve ticks cover rows 0 and 1 in full. Tick 6 does not exist in row 1, so the note stays in
  // note_period and the old one plays on.
  run_ticks(12);
  EXPECT_EQ(channel(0).period, 428);
  EXPECT_EQ(channel(0).note_period, 381);
}

TEST(NoteDelay, WithoutANoteKeepsTheOscillatorPhases) {
  ASSERT_TRUE(load_rows({"C-2 01 481", "--- 00 ED1"}));
  run_ticks(6);
  // Makes sure there is a phase to lose: vibrato speed 8 over five ticks. Waveform 0 would be
  // reset to phase 0 by a real note.
  ASSERT_EQ(channel(0).vibrato.phase, 40);
  channel(0).sample_position = 50;
  run_ticks(2);
  EXPECT_EQ(channel(0).sample_position, 0u);
  EXPECT_EQ(channel(0).vibrato.phase, 40);
}

struct CutCase {
  const char* effect;
  int volume[6];
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << "effect " << c.effect; }

class NoteCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(NoteCut, SilencesFromTickZ) {
  const CutCase& c = GetParam();
  ASSERT_TRUE(load_rows({std::string("C-2 01 ") + c.effect}));
  for (int tick = 0; tick < 6; ++tick) {
    process_tick();
    // The cut clears the volume itself and not just the mixed one, so the channel stays silent on
    // the ticks after it. EC6 lies beyond the last tick, 5, and does nothing.
    EXPECT_EQ(channel(0).volume, c.volume[tick]) << tick;
    EXPECT_EQ(channel(0).mix_volume, c.volume[tick]) << tick;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NoteCut,
                         ::testing::Values(CutCase{"EC0", {0, 0, 0, 0, 0, 0}},
                                           CutCase{"EC3", {64, 64, 64, 0, 0, 0}},
                                           CutCase{"EC6", {64, 64, 64, 64, 64, 64}}));

}  // namespace
