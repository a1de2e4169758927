// The committed module: made by modc from the committed score, in the four-channel
// layout the program embeds, with speed and tempo fixed and every order position
// starting on its 64-row boundary.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "module_file.hpp"
#include "music/module.hpp"
#include "music/module_layout.hpp"

namespace {

constexpr size_t MODULE_SIZE = 57732;
// The sizes tie together: 17468 + 40264 = 57732, the whole file, so changing the number of
// patterns or the sample budget means changing these constants as a set.
constexpr size_t SAMPLE_DATA_START = 17468;
constexpr uint32_t SAMPLE_DATA_SIZE = 40264;
constexpr int SONG_LENGTH = 16;
constexpr int PATTERN_COUNT = 16;
constexpr int CHANNELS = 4;

// One note cell unpacked from its packed bytes; `command` is a single hex digit, so 14 and 15
// below are the effects written E and F.
struct CellFields {
  uint32_t sample, period, command, parameter;
};

// The sample number is split: its high four bits sit at the top of byte 0, its low four at the top
// of byte 2. Bytes 01 AC 1F 06 give sample 1, period 0x1AC = 428, command 15, parameter 6. Nothing
// is bounds-checked, so the caller must have checked the module's size.
CellFields cell_at(const std::vector<uint8_t>& m, int pattern, int row, int channel) {
  const size_t at = PATTERN_DATA_AT + ((size_t(pattern) * ROWS_PER_PATTERN + size_t(row)) * CHANNELS + size_t(channel)) * CELL_BYTES;
  return {uint32_t(m[at] & 0xF0) | uint32_t(m[at + 2] >> 4), uint32_t(m[at] & 0x0F) << 8 | m[at + 1],
          uint32_t(m[at + 2] & 0x0F), m[at + 3]};
}

class CommittedModule : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can index `module` freely.
  // A file that cannot be opened reads as empty and stops here too.
  void SetUp() override {
    module = read_bytes(MODULE_PATH);
    ASSERT_EQ(module.size(), MODULE_SIZE);
  }
  std::vector<uint8_t> module;
};

// Has a suite name of its own because googletest does not allow TEST and TEST_F in one suite.
TEST(CommittedModuleSource, EqualsWhatModcMakesFromTheScore) {
  const std::string made = scratch_path("tolvenmere.mod");
  // Without this, a file left by an earlier process with the same id could pass for fresh output.
  std::filesystem::remove(made);
  const ModcRun run = run_modc(SCORE_PATH, made);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::vector<uint8_t> committed = read_bytes(MODULE_PATH);
  const std::vector<uint8_t> rebuilt = read_bytes(made);
  ASSERT_EQ(rebuilt.size(), committed.size());
  EXPECT_TRUE(rebuilt == committed) << "assets/tolvenmere.mod is out of date with its score";
}

TEST_F(CommittedModule, HasTheFourChannelSignatureAndSongLength) {
  // Comparing the whole range up to the pattern data also proves that the cells start right after
  // the four signature bytes.
  EXPECT_EQ(std::string(module.begin() + SIGNATURE_AT, module.begin() + PATTERN_DATA_AT), "M.K.");
  EXPECT_EQ(module[SONG_LENGTH_AT], SONG_LENGTH);
}

TEST_F(CommittedModule, OrderTableNamesPatternsZeroToFifteen) {
  std::set<int> played;
  int highest = 0;
  // The highest number is taken over all 128 entries, but `played` gathers just the first 16.
  for (int i = 0; i < 128; ++i) {
    const int p = module[ORDER_TABLE_AT + size_t(i)];
    highest = std::max(highest, p);
    if (i < SONG_LENGTH) played.insert(p);
  }
  EXPECT_EQ(highest + 1, PATTERN_COUNT) << "entries beyond the song length count too";
  // Sixteen different patterns in sixteen positions means that each is played exactly once.
  EXPECT_EQ(played.size(), size_t(PATTERN_COUNT));
  EXPECT_EQ(*played.begin(), 0);
  EXPECT_EQ(*played.rbegin(), PATTERN_COUNT - 1);
  // 1084 + 16 * 64 * 4 * 4 = 17468.
  EXPECT_EQ(PATTERN_DATA_AT + size_t(PATTERN_COUNT) * ROWS_PER_PATTERN * CHANNELS * CELL_BYTES, SAMPLE_DATA_START);
}

TEST_F(CommittedModule, SampleHeadersFillTheSampleDataAndLoopWithinThemselves) {
  uint32_t total = 0;
  for (int s = 0; s < 31; ++s) {
    const size_t h = SAMPLE_HEADERS_AT + size_t(s) * SAMPLE_HEADER_BYTES;
    const uint32_t length = be16(module, h + HEADER_LENGTH_AT), start = be16(module, h + HEADER_LOOP_START_AT),
                   loop = be16(module, h + HEADER_LOOP_LENGTH_AT);
    SCOPED_TRACE("sample " + std::to_string(s + 1));
    EXPECT_LE(module[h + HEADER_VOLUME_AT], 64);
    // Header lengths and loops count 16-bit words. Start 0 with length 1 marks no loop, which is
    // also how an empty sample passes.
    const bool unlooped = start == 0 && loop == 1;
    const bool looped_within = loop >= 2 && start + loop <= length;
    EXPECT_TRUE(unlooped || looped_within) << "length " << length << " loop " << start << "+" << loop;
    total += length * 2;
  }
  EXPECT_EQ(total, SAMPLE_DATA_SIZE);
  // The samples must end exactly at the end of the file, with no bytes left over.
  EXPECT_EQ(SAMPLE_DATA_START + total, module.size());
}

TEST_F(CommittedModule, SetsSpeedSixAndTempo125OnTheFirstRowAndNeverChangesThem) {
  const int first = module[ORDER_TABLE_AT];
  std::set<uint32_t> on_first_row;
  for (int c = 0; c < CHANNELS; ++c) {
    const CellFields cell = cell_at(module, first, 0, c);
    if (cell.command == 15) on_first_row.insert(cell.parameter);
  }
  // 0x7D is 125. Being a set, this accepts a repeated setting but no third value.
  EXPECT_EQ(on_first_row, (std::set<uint32_t>{0x06, 0x7D}));
  for (int p = 0; p < PATTERN_COUNT; ++p)
    for (int r = 0; r < ROWS_PER_PATTERN; ++r)
      for (int c = 0; c < CHANNELS; ++c) {
        const CellFields cell = cell_at(module, p, r, c);
        if (cell.command == 15) {
          EXPECT_TRUE(cell.parameter == 0x06 || cell.parameter == 0x7D)
              << "pattern " << p << " row " << r << " sets F" << std::hex << cell.parameter;
        }
        // A pattern delay would stretch a row and move every later position.
        if (cell.command == 14) {
          EXPECT_NE(cell.parameter >> 4, 14u) << "pattern " << p << " row " << r;
        }
      }
}

TEST_F(CommittedModule, BreaksAndJumpsKeepEveryPositionOnItsBoundary) {
  int breaks = 0, jumps = 0;
  // Walks positions, not patterns, because the right target of a jump depends on where its pattern
  // is played.
  for (int pos = 0; pos < SONG_LENGTH; ++pos) {
    const int p = module[ORDER_TABLE_AT + size_t(pos)];
    for (int r = 0; r < ROWS_PER_PATTERN; ++r)
      for (int c = 0; c < CHANNELS; ++c) {
        const CellFields cell = cell_at(module, p, r, c);
        SCOPED_TRACE("position " + std::to_string(pos) + " row " + std::to_string(r));
        if (cell.command == 13) {
          ++breaks;
          // Leaving from the last row with parameter 0 lands on row 0 of the next position, just
          // as playing on would.
          EXPECT_EQ(r, ROWS_PER_PATTERN - 1);
          EXPECT_EQ(cell.parameter, 0u);
        }
        if (cell.command == 11) {
          ++jumps;
          EXPECT_EQ(r, ROWS_PER_PATTERN - 1);
          // The last position wraps round: (15 + 1) % 16 = 0.
          EXPECT_EQ(int(cell.parameter), (pos + 1) % SONG_LENGTH);
        }
        // A pattern loop would repeat rows.
        if (cell.command == 14) {
          EXPECT_NE(cell.parameter >> 4, 6u);
        }
      }
  }
  // Keeps the checks above from passing merely because the song has no break or jump.
  EXPECT_GE(breaks + jumps, 1);
}

TEST_F(CommittedModule, UsesTheEffectsThePlayerIsCheckedWith) {
  // command, or 0xE0 + extended command; each must occur somewhere in the song.
  std::set<uint32_t> used;
  for (int p = 0; p < PATTERN_COUNT; ++p)
    for (int r = 0; r < ROWS_PER_PATTERN; ++r)
      for (int c = 0; c < CHANNELS; ++c) {
        const CellFields cell = cell_at(module, p, r, c);
        // Command 0 with parameter 0 is an empty effect; with any other parameter it is an
        // arpeggio and counts.
        if (cell.command == 0 && cell.parameter == 0) continue;
        // E1x is stored as 0xE1, clear of the plain commands 0 to 15.
        used.insert(cell.command == 14 ? 0xE0 + (cell.parameter >> 4) : cell.command);
      }
  const struct { uint32_t code; const char* name; } wanted[] = {
      {0x0, "arpeggio"}, {0x3, "tone portamento"}, {0x4, "vibrato"}, {0xA, "volume slide"},
      {0xC, "set volume"}, {0xF, "speed and tempo"}};
  for (const auto& w : wanted) EXPECT_TRUE(used.count(w.code)) << w.name;
  EXPECT_TRUE(used.count(0xE1) || used.count(0xE2)) << "fine portamento";
  EXPECT_TRUE(used.count(0xEA) || used.count(0xEB)) << "fine volume slide";
  EXPECT_TRUE(used.count(0xB) || used.count(0xD)) << "position jump or pattern break";
}

TEST_F(CommittedModule, NotesUseSamplesThatExist) {
  for (int p = 0; p < PATTERN_COUNT; ++p)
    for (int r = 0; r < ROWS_PER_PATTERN; ++r)
      for (int c = 0; c < CHANNELS; ++c) {
        const CellFields cell = cell_at(module, p, r, c);
        if (cell.sample == 0) continue;
        // Fatal, since the number picks a header below and the split field could hold up to 255.
        // Samples count from 1, so sample 1 uses header 0.
        ASSERT_LE(cell.sample, 31u);
        EXPECT_GT(be16(module, SAMPLE_HEADERS_AT + size_t(cell.sample - 1) * SAMPLE_HEADER_BYTES + HEADER_LENGTH_AT), 0u)
            << "pattern " << p << " row " << r << " channel " << c;
      }
}

}  // namespace
