// modc on small scores written here: the bytes it makes for a minimal song, and
// one-line errors naming the line of a bad score, with no output written.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "module_file.hpp"

namespace {

// A valid one-pattern score: one 64-byte saw filling a 64-byte budget; row 0 plays
// C-2 with sample 1 and sets speed 6, row 63 breaks. Lines: 1 title, 2 budget,
// 3 sample, 4 order, 5 pattern, 6.. rows (row r on line 6 + r).
struct ScoreParts {
  std::string budget = "budget 64";
  std::string sample = "sample 1 wave bytes=64 volume=64 shape=saw harmonics=8 level=100";
  std::string first_cell = "C-2 01 F06";
  int rows = 64;
};

std::string small_score(const ScoreParts& parts) {
  std::string text = "title small\n" + parts.budget + "\n" + parts.sample + "\norder 0\npattern 0\n";
  for (int r = 0; r < parts.rows; ++r) {
    char row[16];
    std::snprintf(row, sizeof row, "%02d", r);
    text += std::string(row) + " | " + (r == 0 ? parts.first_cell : "--- .. ...") +
            " | --- .. ... | --- .. ... | " + (r == 63 ? "--- .. D00" : "--- .. ...") + "\n";
  }
  return text;
}

TEST(Modc, CompilesASmallScoreIntoItsCells) {
  const std::string score = scratch_path("small.score"), out = scratch_path("small.mod");
  write_text(score, small_score({}));
  std::filesystem::remove(out);
  const ModcRun run = run_modc(score, out);
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<uint8_t> m = read_bytes(out);
  ASSERT_EQ(m.size(), 1084u + 1024u + 64u);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 5), "small");
  EXPECT_EQ(be16(m, 20 + 22), 32u);                 // length in words
  EXPECT_EQ(m[20 + 25], 64);                        // volume
  EXPECT_EQ(be16(m, 20 + 26), 0u);                  // looped whole
  EXPECT_EQ(be16(m, 20 + 28), 32u);
  EXPECT_EQ(be16(m, 50 + 28), 1u);                  // an empty sample: no loop
  EXPECT_EQ(m[950], 1);
  EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
  // C-2 is period 428 (0x1AC); sample 1; F06.
  EXPECT_EQ(m[1084], 0x01);
  EXPECT_EQ(m[1085], 0xAC);
  EXPECT_EQ(m[1086], 0x1F);
  EXPECT_EQ(m[1087], 0x06);
  // Row 63, channel 3: D00.
  EXPECT_EQ(m[1084 + (63 * 4 + 3) * 4 + 2], 0x0D);
  // The saw: peak exactly the level, falling through the cycle's middle.
  int peak = 0;
  for (size_t i = 2108; i < m.size(); ++i) peak = std::max(peak, std::abs(int(int8_t(m[i]))));
  EXPECT_EQ(peak, 100);
  EXPECT_GT(int8_t(m[2108 + 8]), 0);
  EXPECT_LT(int8_t(m[2108 + 56]), 0);
}

struct BadScore {
  const char* what;
  ScoreParts parts;
  int line;                 // the line the error must name
  const char* message;      // a part of the message
};

TEST(Modc, RejectsABadScoreWithTheLineAndWritesNothing) {
  const BadScore cases[] = {
      {"bad note name", {.first_cell = "H-2 01 F06"}, 6, "not a note"},
      {"note above the table", {.first_cell = "C-5 01 F06"}, 6, "not a note"},
      {"bad sample number", {.first_cell = "C-2 32 F06"}, 6, "not a sample number"},
      {"bad effect", {.first_cell = "C-2 01 FG6"}, 6, "not an effect"},
      {"pattern one row short", {.rows = 63}, 5, "has 63 rows, needs 64"},
      {"samples over budget", {.budget = "budget 62"}, 3, "over the budget of 62"},
      {"samples short of budget", {.budget = "budget 66"}, 2, "short of the budget of 66"},
      {"odd sample length", {.sample = "sample 1 wave bytes=63 volume=64 shape=saw"}, 3, "even"},
      {"volume above 64", {.sample = "sample 1 wave bytes=64 volume=65 shape=saw"}, 3, "volume must be 0 to 64"},
      {"unknown shape", {.sample = "sample 1 wave bytes=64 volume=64 shape=organ"}, 3, "unknown shape"},
      {"tilt above 90", {.sample = "sample 1 wave bytes=64 volume=64 shape=saw tilt=91"}, 3, "tilt must be 0 to 90"},
      {"drive below 100", {.sample = "sample 1 hit bytes=64 volume=64 shape=kick drive=99"}, 3,
       "drive must be 100 to 400"},
  };
  for (const BadScore& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string score = scratch_path("bad.score"), out = scratch_path("bad.mod");
    write_text(score, small_score(c.parts));
    std::filesystem::remove(out);
    const ModcRun run = run_modc(score, out);
    EXPECT_EQ(run.status, 1);
    const std::string prefix = score + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(run.errors.rfind(prefix, 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The sample bytes of a one-sample small score.
std::vector<int8_t> compiled_sample(const std::string& budget, const std::string& sample) {
  const std::string score = scratch_path("one.score"), out = scratch_path("one.mod");
  write_text(score, small_score({.budget = budget, .sample = sample}));
  const ModcRun run = run_modc(score, out);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<uint8_t> m = read_bytes(out);
  return std::vector<int8_t>(m.begin() + 2108, m.end());
}

double energy(const std::vector<int8_t>& d, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(d[i]) * d[i];
  return sum;
}

TEST(Modc, ShapesTheDrumsTheScoreAsksFor) {
  // A kick held at full level for its hold, then decaying into its fade to 0.
  const std::vector<int8_t> kick = compiled_sample(
      "budget 2000", "sample 1 kick bytes=2000 volume=64 shape=kick rate=8000 from=190 to=48 sweep=20 "
                     "hold=30 decay=40 click=4 drive=170 fade=400 level=127");
  ASSERT_EQ(kick.size(), 2000u);
  EXPECT_GT(energy(kick, 0, 240) / 240, 4 * energy(kick, 1000, 1240) / 240);
  int held_peak = 0;
  for (size_t i = 120; i < 240; ++i) held_peak = std::max(held_peak, std::abs(int(kick[i])));
  EXPECT_GE(held_peak, 120) << "the body keeps its level through the hold";
  EXPECT_EQ(kick.back(), 0);
  // The pitch drop: zero crossings come faster in the first 10 ms than in 100-140 ms.
  auto crossings = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (kick[i - 1] < 0) != (kick[i] < 0);
    return n;
  };
  EXPECT_GT(crossings(40, 80) * 10, 2 * crossings(800, 1200));

  // A crash: differenced, so no low end (its mean near 0), loud at first, long.
  const std::vector<int8_t> crash = compiled_sample(
      "budget 8000", "sample 1 crash bytes=8000 volume=64 shape=crash rate=16000 tone=410 decay=150 "
                     "noise=45 seed=9 fade=2000 level=127");
  double mean = 0;
  for (int8_t v : crash) mean += v;
  EXPECT_LT(std::abs(mean / double(crash.size())), 1.0);
  EXPECT_GT(energy(crash, 0, 800), 10 * energy(crash, 5600, 6400));
  EXPECT_GT(energy(crash, 3200, 4000), 0.0);
  EXPECT_EQ(crash.back(), 0);

  // Driven, the same crash keeps its peak byte but carries more energy in its first
  // 50 ms: the soft clip rounds the differenced spikes that set the scale.
  const std::vector<int8_t> driven = compiled_sample(
      "budget 8000", "sample 1 crash bytes=8000 volume=64 shape=crash rate=16000 tone=410 decay=150 "
                     "noise=45 seed=9 fade=2000 level=127 drive=300");
  int peak = 0;
  for (int8_t v : driven) peak = std::max(peak, std::abs(int(v)));
  EXPECT_EQ(peak, 127);
  EXPECT_GT(energy(driven, 0, 800), 1.5 * energy(crash, 0, 800));
}

TEST(Modc, TiltDarkensTheUpperPartials) {
  const std::string saw = "sample 1 wave bytes=128 volume=64 shape=saw harmonics=30 level=127";
  const std::vector<int8_t> plain = compiled_sample("budget 128", saw);
  const std::vector<int8_t> tilted = compiled_sample("budget 128", saw + " tilt=20");
  // The largest step between bytes is the steepest edge: the tilt softens it.
  auto steepest = [](const std::vector<int8_t>& d) {
    int m = 0;
    for (size_t i = 0; i < d.size(); ++i) m = std::max(m, std::abs(d[(i + 1) % d.size()] - d[i]));
    return m;
  };
  EXPECT_LT(2 * steepest(tilted), steepest(plain));
}

TEST(Modc, RejectsARowPastTheEndOfAPattern) {
  const std::string score = scratch_path("long.score"), out = scratch_path("long.mod");
  write_text(score, small_score({}) + "64 | --- .. ... | --- .. ... | --- .. ... | --- .. ...\n");
  const ModcRun run = run_modc(score, out);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors.rfind(score + ":70: pattern 0 has more than 64 rows", 0), 0u) << run.errors;
}

TEST(Modc, MakesTheSameBytesOnEveryRun) {
  const std::string a = scratch_path("again_a.mod"), b = scratch_path("again_b.mod");
  ASSERT_EQ(run_modc(SCORE_PATH, a).status, 0);
  ASSERT_EQ(run_modc(SCORE_PATH, b).status, 0);
  EXPECT_TRUE(read_bytes(a) == read_bytes(b));
}

}  // namespace

// `harmony` and `break` lines name what the mix check holds the module to; the module
// does not carry them, so a score with them compiles to the same bytes as without.
// The lines follow the small score's pattern, from line 70 on.
TEST(Modc, ReadsTheHarmonyAndTheBreaksAndRejectsBadOnes) {
  const std::string score = scratch_path("harmony.score"), out = scratch_path("harmony.mod");
  write_text(score, small_score({}));
  ASSERT_EQ(run_modc(score, out).status, 0);
  const std::vector<uint8_t> plain = read_bytes(out);
  write_text(score, small_score({}) + "harmony 0 0 Am 16 F 32 C#m7 40 Bbmaj7 48 Gsus4 56 E7\nbreak 0 16\nbreak 0 48\n");
  std::filesystem::remove(out);
  const ModcRun good = run_modc(score, out);
  ASSERT_EQ(good.status, 0) << good.errors;
  EXPECT_TRUE(read_bytes(out) == plain);

  const struct { const char* what; const char* lines; int line; const char* message; } cases[] = {
      {"unknown chord", "harmony 0 0 Hm\n", 70, "not a chord: 'Hm'"},
      {"unknown quality", "harmony 0 0 Amaj9\n", 70, "not a chord: 'Amaj9'"},
      {"rows going down", "harmony 0 16 Am 0 F\n", 70, "harmony rows run upwards"},
      {"row past the pattern", "harmony 0 64 Am\n", 70, "harmony rows run upwards"},
      {"a row without its chord", "harmony 0 0 Am 16\n", 70, "pairs of row and chord"},
      {"harmony given twice", "harmony 0 0 Am\nharmony 0 0 F\n", 71, "given twice"},
      {"harmony of a pattern not given", "harmony 1 0 Am\n", 70, "harmony of pattern 1, which is not given"},
      {"break off the bar line", "break 0 8\n", 70, "a bar line's row"},
      {"break given twice", "break 0 16\nbreak 0 16\n", 71, "break given twice"},
      {"break in a pattern not given", "break 2 0\n", 70, "break in pattern 2, which is not given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(score, small_score({}) + c.lines);
    std::filesystem::remove(out);
    const ModcRun run = run_modc(score, out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.rfind(score + ":" + std::to_string(c.line) + ": ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The kick's click: noise over its first milliseconds, as loud as `clicklevel` asks.
// Its byte-to-byte steps in the first 3 ms (the click's high band) grow with the level;
// the body after the click is the same.
TEST(Modc, ClickLevelSetsTheKicksBeater) {
  auto kick = [](const std::string& level) {
    return compiled_sample("budget 2000", "sample 1 kick bytes=2000 volume=64 shape=kick rate=8000 from=190 "
                                          "to=48 sweep=20 hold=30 decay=40 click=6 drive=200 " + level + " fade=400 level=127");
  };
  auto steps = [](const std::vector<int8_t>& d, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from + 1; i < to; ++i) sum += double(d[i] - d[i - 1]) * (d[i] - d[i - 1]);
    return sum;
  };
  const std::vector<int8_t> none = kick("clicklevel=0"), soft = kick(""), hard = kick("clicklevel=100");
  EXPECT_EQ(soft, kick("clicklevel=33"));
  EXPECT_GT(steps(soft, 0, 24), 1.3 * steps(none, 0, 24));
  EXPECT_GT(steps(hard, 0, 24), 3 * steps(none, 0, 24));
  EXPECT_GT(steps(hard, 0, 24), 1.5 * steps(soft, 0, 24));
  EXPECT_LT(std::abs(steps(hard, 100, 400) - steps(none, 100, 400)), 0.2 * steps(none, 100, 400));
}
