// Score parser and module writer of modc (see modc.hpp for the score format).
#include "modc.hpp"

#include <algorithm>
#include <charconv>

namespace {

// ---- constants ---------------------------------------------------------------------------

constexpr int32_t MAX_SAMPLE_BYTES = 65534;   // 16-bit word count
// The index is the number of semitones above C and also picks the column of NOTE_PERIODS. Naturals
// carry a '-', so each name has two characters and parse_note can compare both without a length
// test.
constexpr const char* NOTE_NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
// Written as it stands for every module; nothing in a score changes it.
constexpr uint8_t RESTART_BYTE = 127;

// ---- types -------------------------------------------------------------------------------

// Parser state between lines: the pattern whose rows are being read.
struct ParseState {
  // A number rather than a pointer, because score.patterns may be reallocated when a later
  // `pattern` line makes it grow.
  int pattern = -1;        // -1: not inside a pattern
  // Doubles as the number that the next row must carry.
  int rows_read = 0;
  // A pattern that is too short is noticed only at the next directive or at the end of the text,
  // so its own line is kept for that message.
  int pattern_line = 0;
};

// ---- functions ---------------------------------------------------------------------------

// The line without its comment: '#' at the start or after a blank.
std::string_view strip_comment(std::string_view line) {
  // Only a space or a tab counts as a blank, so the '#' of "F#3" stays. A line that starts with
  // '#' gives an empty view, which compile_score skips.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// Both bounds are inclusive. A number outside them has already been stored in value when this
// returns false, so a caller must give up on false rather than go on with the old value.
bool parse_ranged(std::string_view word, int32_t low, int32_t high, int32_t& value) {
  return parse_int(word, 10, value) && value >= low && value <= high;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// "C#2" -> its period; false for a name that is not a note of octaves 0 to 4.
bool parse_note(std::string_view word, uint16_t& period) {
  // Period 0 is the stored form of "no note".
  if (word == "---") { period = 0; return true; }
  // The length is tested first, since the loop below reads word[0] and word[1].
  if (word.size() != 3 || word[2] < '0' || word[2] >= char('0' + NOTE_OCTAVES)) return false;
  for (int n = 0; n < 12; ++n) {
    if (word[0] == NOTE_NAMES[n][0] && word[1] == NOTE_NAMES[n][1]) {
      // "C#2" matches n = 1 with octave 2, which gives NOTE_PERIODS[2][1].
      period = NOTE_PERIODS[word[2] - '0'][n];
      return true;
    }
  }
  return false;
}

// Note, sample and effect are independent: each may be empty while the others are set. Fields are
// written into cell as they are read, so a failure can leave it half filled; the whole compilation
// ends then.
bool parse_cell(std::string_view text, int line, Cell& cell, CompileError& error) {
  const std::vector<std::string_view> words = split_words(text);
  if (words.size() != 3)
    return fail(error, line, "a cell is 'NOTE SS EEE', not " + quoted(trim(text)));
  if (!parse_note(words[0], cell.period))
    return fail(error, line, "not a note (C-0 to B-4 or ---): " + quoted(words[0]));
  int32_t value = 0;
  if (words[1] == "..") {
    cell.sample = 0;
  } else if (words[1].size() == 2 && parse_ranged(words[1], 1, SAMPLE_COUNT, value)) {
    cell.sample = static_cast<uint8_t>(value);
  } else {
    return fail(error, line, "not a sample number (01 to 31 or ..): " + quoted(words[1]));
  }
  // An empty effect is stored as command 0 with parameter 0, the same as "000", so the module
  // cannot tell the two apart.
  if (words[2] == "...") {
    cell.command = 0;
    // The length test alone would let a minus sign through as one of the three characters, hence
    // the test for a negative value. "C20" reads as 0xC20: command 0xC, parameter 0x20.
    cell.parameter = 0;
  } else if (words[2].size() == 3 && parse_int(words[2], 16, value) && value >= 0) {
    cell.command = static_cast<uint8_t>(value >> 8);
    cell.parameter = static_cast<uint8_t>(value & 0xFF);
  } else {
    return fail(error, line, "not an effect (three hex digits or ...): " + quoted(words[2]));
  }
  return true;
}

// Needs an open pattern, which compile_score checks before the call, because state.pattern is used
// as an index here.
bool parse_row(std::string_view text, int line, Score& score, ParseState& state,
               CompileError& error) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Cuts at every '|' and keeps empty pieces. Four bars give five parts, the row number and four
  // cells; a bar at the end of the line would add a sixth, which the count below refuses.
  while (true) {
    const size_t bar = text.find('|', pos);
    parts.push_back(text.substr(pos, bar == std::string_view::npos ? std::string_view::npos
                                                                   : bar - pos));
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  int32_t row = 0;
  if (!parse_int(trim(parts[0]), 10, row) || trim(parts[0]).size() != 2)
    return fail(error, line, "a row starts with its two-digit number: " + quoted(trim(parts[0])));
  // Tested before the sequence, so that a 65th row is reported as one too many. Together with the
  // next test it also keeps row within 0 to 63 for the array access below.
  if (state.rows_read >= ROWS_PER_PATTERN)
    return fail(error, line, "pattern " + std::to_string(state.pattern) + " has more than " +
                                 std::to_string(ROWS_PER_PATTERN) + " rows");
  if (row != state.rows_read)
    return fail(error, line, "row " + std::string(trim(parts[0])) + " out of sequence, expected " +
                                 std::to_string(state.rows_read));
  if (parts.size() != CHANNELS + 1)
    return fail(error, line, "a row has " + std::to_string(CHANNELS) + " cells, this one " +
                                 std::to_string(parts.size() - 1));
  Pattern& pattern = score.patterns[static_cast<size_t>(state.pattern)];
  for (int c = 0; c < CHANNELS; ++c)
    if (!parse_cell(parts[size_t(c) + 1], line, pattern.rows[size_t(row)][size_t(c)], error))
      return false;
  // Counted only once all the cells have been read, so rows_read is the number of complete rows.
  state.rows_read += 1;
  return true;
}

// Passes when no pattern is open, so callers need not ask first. rows_read keeps its old count
// here; the next `pattern` line resets it.
bool close_pattern(ParseState& state, CompileError& error) {
  if (state.pattern >= 0 && state.rows_read != ROWS_PER_PATTERN)
    return fail(error, state.pattern_line,
                "pattern " + std::to_string(state.pattern) + " has " +
                    std::to_string(state.rows_read) + " rows, needs " + std::to_string(ROWS_PER_PATTERN));
  state.pattern = -1;
  return true;
}

// Shape::NONE has no name in the table, so a score cannot ask for it and parse_sample can take it
// to mean that shape= was never given.
bool parse_shape(std::string_view word, Shape& shape) {
  struct Entry { const char* name; Shape shape; };
  static constexpr Entry SHAPES[] = {
      {"saw", Shape::SAW},     {"square", Shape::SQUARE}, {"triangle", Shape::TRIANGLE},
      {"pulse", Shape::PULSE}, {"sine", Shape::SINE},     {"kick", Shape::KICK},
      {"snare", Shape::SNARE}, {"hat", Shape::HAT},       {"crash", Shape::CRASH}};
  for (const Entry& entry : SHAPES)
    if (word == entry.name) { shape = entry.shape; return true; }
  return false;
}

// Settles two things in parse_sample: drums are exempt from the harmonics limit, and without a
// loop= key they are one-shot where a cycle shape loops whole.
bool is_drum(Shape shape) {
  return shape == Shape::KICK || shape == Shape::SNARE || shape == Shape::HAT || shape == Shape::CRASH;
}

bool parse_sample(const std::vector<std::string_view>& words, int line, Score& score,
                  CompileError& error) {
  int32_t number = 0;
  if (words.size() < 3 || !parse_ranged(words[1], 1, SAMPLE_COUNT, number))
    return fail(error, line, "'sample' takes a number 1 to 31, a name and key=value pairs");
  ScoreSample& s = score.samples[size_t(number - 1)];
  // The sample is marked as given before its keys are read. That is harmless to the duplicate
  // test, as any later error ends the compilation.
  if (s.given) return fail(error, line, "sample " + std::to_string(number) + " given twice");
  s = ScoreSample{};
  s.given = true;
  s.line = line;
  if (words[2].size() > SAMPLE_NAME_SIZE || words[2].find('=') != std::string_view::npos)
    return fail(error, line, "a sample name is one word of at most 22 characters");
  s.name = std::string(words[2]);
  for (char& ch : s.name) if (ch == '_') ch = ' ';

  bool has_bytes = false, has_volume = false, has_loop = false;
  // Kept as text until all the keys are read: "all" and S:L depend on bytes=, which may come after
  // loop= on the line.
  std::string_view loop_text;
  for (size_t i = 3; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string_view::npos) return fail(error, line, "expected key=value: " + quoted(words[i]));
    const std::string_view key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    int32_t v = 0;
    struct Ranged { const char* key; int32_t* field; int32_t low, high; bool* seen; };
    // Each entry points into s, so a match stores straight into the sample. seen is set only for
    // the keys that must be present; the others fall back on the defaults of ScoreSample. A key
    // that is repeated keeps its last value.
    const Ranged ranged[] = {
        {"bytes", &s.bytes, 2, MAX_SAMPLE_BYTES, &has_bytes}, {"volume", &s.volume, 0, 64, &has_volume},
        {"finetune", &s.finetune, -8, 7, nullptr},            {"level", &s.level, 1, LEVEL_MAX, nullptr},
        {"harmonics", &s.harmonics, 1, 1000, nullptr},        {"duty", &s.duty, 1, 99, nullptr},
        {"rate", &s.rate, 1000, 100000, nullptr},             {"from", &s.from, 1, 20000, nullptr},
        {"to", &s.to, 1, 20000, nullptr},                     {"tone", &s.tone, 1, 20000, nullptr},
        {"sweep", &s.sweep, 1, 10000, nullptr},               {"decay", &s.decay, 1, 10000, nullptr},
        {"tonedecay", &s.tone_decay, 1, 10000, nullptr},      {"noise", &s.noise, 0, 100, nullptr},
        {"tilt", &s.tilt, 0, 90, nullptr},                    {"drive", &s.drive, 100, 400, nullptr},
        {"hold", &s.hold, 0, 10000, nullptr},                 {"click", &s.click, 0, 100, nullptr},
        {"fade", &s.fade, 2, MAX_SAMPLE_BYTES, nullptr},      {"clicklevel", &s.click_level, 0, 100, nullptr}};
    bool known = false;
    for (const Ranged& r : ranged) {
      if (key != r.key) continue;
      if (!parse_ranged(value, r.low, r.high, *r.field))
        return fail(error, line, std::string(r.key) + " must be " + std::to_string(r.low) + " to " +
                                     std::to_string(r.high) + ", not " + quoted(value));
      if (r.seen) *r.seen = true;
      known = true;
    }
    if (known) continue;
    if (key == "seed") {
      if (!parse_ranged(value, 1, 2147483647, v)) return fail(error, line, "seed must be a positive number");
      s.seed = static_cast<uint32_t>(v);
    } else if (key == "shape") {
      if (!parse_shape(value, s.shape)) return fail(error, line, "unknown shape " + quoted(value));
    } else if (key == "loop") {
      has_loop = true;
      loop_text = value;
    } else {
      return fail(error, line, "unknown sample key " + quoted(key));
    }
  }
  // Keys may come in any order, so what is missing, and what depends on two keys at once, can be
  // checked only after the loop.
  if (!has_bytes || !has_volume || s.shape == Shape::NONE)
    return fail(error, line, "a sample needs bytes=, volume= and shape=");
  if (s.bytes % 2 != 0) return fail(error, line, "bytes must be even (the length is stored in words)");
  // With bytes=32 at most 15 harmonics pass. As harmonics is 1 by default, the shortest cycle
  // accepted is 4 bytes (4 / 2 - 1 = 1).
  if (!is_drum(s.shape) && s.harmonics > s.bytes / 2 - 1)
    return fail(error, line, "harmonics must be at most bytes/2 - 1 = " + std::to_string(s.bytes / 2 - 1));

  if (!has_loop) loop_text = is_drum(s.shape) ? "none" : "all";
  if (loop_text == "none") {
    // Length 0 marks a one-shot inside the compiler; encode_module turns it into the stored length
    // of one word.
    s.loop_start = 0;
    s.loop_length = 0;
  } else if (loop_text == "all") {
    s.loop_start = 0;
    s.loop_length = s.bytes;
  } else {
    const size_t colon = loop_text.find(':');
    int32_t start = 0, length = 0;
    // Start and length must be even because the header stores both in words. With bytes=64,
    // "16:48" passes as it ends exactly at 64, while "18:48" would end at 66 and is refused. Both
    // are at most 65534, so their sum cannot overflow.
    if (colon == std::string_view::npos || !parse_ranged(loop_text.substr(0, colon), 0, s.bytes, start) ||
        !parse_ranged(loop_text.substr(colon + 1), 2, s.bytes, length) || start % 2 || length % 2 ||
        start + length > s.bytes)
      return fail(error, line, "loop must be none, all or S:L (even bytes, within the sample)");
    s.loop_start = start;
    s.loop_length = length;
  }

  // The sum already includes this sample, whose given flag was set above. While no budget has been
  // read (-1) the comparison is skipped, and check_whole refuses the score at the end.
  int32_t used = 0;
  for (const ScoreSample& other : score.samples) used += other.given ? other.bytes : 0;
  if (score.budget >= 0 && used > score.budget)
    return fail(error, line, "samples take " + std::to_string(used) + " bytes, over the budget of " +
                                 std::to_string(score.budget));
  // Comes last, when every parameter has been range-checked and the loop is settled.
  synthesise_sample(s);
  return true;
}

bool parse_order(const std::vector<std::string_view>& words, int line, Score& score,
                 CompileError& error) {
  if (words.size() < 2) return fail(error, line, "'order' takes pattern numbers");
  for (size_t i = 1; i < words.size(); ++i) {
    int32_t p = 0;
    if (!parse_ranged(words[i], 0, 63, p)) return fail(error, line, "not a pattern number 0 to 63: " + quoted(words[i]));
    // Tested before each push, so the limit holds for the total of all `order` lines and not just
    // for one of them.
    if (score.order.size() >= size_t(ORDER_TABLE_SIZE)) return fail(error, line, "more than 128 order entries");
    score.order.push_back(static_cast<uint8_t>(p));
  }
  return true;
}

// "harmony N R CHORD R CHORD ...": rows ascending from 0 to 63, a pattern named once.
bool parse_harmony(const std::vector<std::string_view>& words, int line, Score& score,
                   CompileError& error) {
  int32_t p = 0;
  // The directive, the pattern number and whole pairs always make an even count: 4 words for one
  // chord, 6 for two. An odd count means a row without its chord.
  if (words.size() < 4 || words.size() % 2 != 0 || !parse_ranged(words[1], 0, 63, p))
    return fail(error, line, "'harmony' takes a pattern number 0 to 63 and pairs of row and chord");
  std::vector<ScoreChord>& chords = score.harmony[size_t(p)];
  // A successful line adds at least one chord, so a list that is not empty shows that the pattern
  // was named before.
  if (!chords.empty()) return fail(error, line, "harmony of pattern " + std::to_string(p) + " given twice");
  for (size_t i = 2; i < words.size(); i += 2) {
    ScoreChord chord;
    int32_t row = 0;
    // Rows must rise strictly; the same row twice is refused as well. The first chord may start on
    // any row, not only row 0.
    if (!parse_ranged(words[i], 0, ROWS_PER_PATTERN - 1, row) ||
        (!chords.empty() && row <= chords.back().row))
      return fail(error, line, "harmony rows run upwards from 0 to 63, not " + quoted(words[i]));
    if (!parse_chord(words[i + 1], chord)) return fail(error, line, "not a chord: " + quoted(words[i + 1]));
    chord.row = row;
    chords.push_back(chord);
  }
  // The pattern may be defined further down, so the line is noted here and check_whole looks for
  // the pattern once everything is read.
  score.harmony_lines.push_back({p, line});
  return true;
}

// "break N R": R a bar line (0, 16, 32 or 48), each break named once.
bool parse_break(const std::vector<std::string_view>& words, int line, Score& score,
                 CompileError& error) {
  int32_t p = 0, row = 0;
  // The upper bound of 48 and the multiple of 16 together leave just 0, 16, 32 and 48.
  if (words.size() != 3 || !parse_ranged(words[1], 0, 63, p) || !parse_ranged(words[2], 0, 48, row) ||
      row % 16 != 0)
    return fail(error, line, "'break' takes a pattern number and a bar line's row (0, 16, 32 or 48)");
  for (const auto& other : score.breaks)
    if (other[0] == p && other[1] == row) return fail(error, line, "break given twice");
  score.breaks.push_back({p, row, line});
  return true;
}

// Expects a line with at least one word, as it takes words[0] at once; compile_score passes on no
// empty line.
bool parse_directive(std::string_view text, int line, Score& score, ParseState& state,
                     CompileError& error) {
  const std::vector<std::string_view> words = split_words(text);
  const std::string_view word = words[0];
  if (word == "pattern") {
    // The previous pattern must be complete before this one replaces it in state.
    if (!close_pattern(state, error)) return false;
    int32_t p = 0;
    if (words.size() != 2 || !parse_ranged(words[1], 0, 63, p))
      return fail(error, line, "'pattern' takes one number 0 to 63");
    // Patterns may come in any order. If pattern 5 is the first, 0 to 4 are created too, with
    // given still false, and check_whole finds those that were never filled in.
    if (score.patterns.size() <= size_t(p)) score.patterns.resize(size_t(p) + 1);
    Pattern& pattern = score.patterns[size_t(p)];
    if (pattern.given) return fail(error, line, "pattern " + std::to_string(p) + " given twice");
    pattern.given = true;
    pattern.line = line;
    state.pattern = p;
    state.rows_read = 0;
    state.pattern_line = line;
    return true;
  }
  // Any directive ends the open pattern, so none can stand between its rows: one placed after row
  // 10 is reported as a pattern with 11 rows.
  if (!close_pattern(state, error)) return false;
  if (word == "title") {
    // Taken from the line rather than from words, so that the spacing inside the title is kept.
    // The line is trimmed and begins with "title", so the search finds position 0.
    const std::string_view title = trim(text.substr(text.find("title") + 5));
    if (title.size() > TITLE_BYTES) return fail(error, line, "the title has more than 20 characters");
    score.title = std::string(title);
    return true;
  }
  if (word == "budget") {
    if (words.size() != 2 || !parse_ranged(words[1], 0, 131070, score.budget))
      return fail(error, line, "'budget' takes one number of bytes");
    // parse_sample compares its running total with the budget, which works only if the budget is
    // known before the first sample.
    for (const ScoreSample& s : score.samples)
      if (s.given) return fail(error, line, "'budget' must come before the samples");
    score.budget_line = line;
    return true;
  }
  if (word == "order") return parse_order(words, line, score, error);
  if (word == "sample") return parse_sample(words, line, score, error);
  if (word == "harmony") return parse_harmony(words, line, score, error);
  if (word == "break") return parse_break(words, line, score, error);
  return fail(error, line, "unknown directive " + quoted(word));
}

bool check_whole(const Score& score, CompileError& error) {
  if (score.budget < 0) return fail(error, 0, "no 'budget' line");
  if (score.order.empty()) return fail(error, 0, "no 'order' line");
  int highest = 0;
  for (uint8_t p : score.order) highest = std::max(highest, int(p));
  // The module stores patterns 0 to the highest without gaps, so an order list of 0 and 2 needs
  // pattern 1 as well. encode_module relies on this when it indexes score.patterns.
  for (int p = 0; p <= highest; ++p)
    if (size_t(p) >= score.patterns.size() || !score.patterns[size_t(p)].given)
      return fail(error, 0, "pattern " + std::to_string(p) + " is in the order list but not given");
  // Pattern data ends with the highest pattern in the order list, so anything above it would be
  // dropped without a word.
  for (size_t p = size_t(highest) + 1; p < score.patterns.size(); ++p)
    if (score.patterns[p].given)
      return fail(error, score.patterns[p].line,
                  "pattern " + std::to_string(p) + " is above every pattern in the order list");
  for (const auto& [p, line] : score.harmony_lines)
    if (size_t(p) >= score.patterns.size() || !score.patterns[size_t(p)].given)
      return fail(error, line, "harmony of pattern " + std::to_string(p) + ", which is not given");
  for (const auto& b : score.breaks)
    if (size_t(b[0]) >= score.patterns.size() || !score.patterns[size_t(b[0])].given)
      return fail(error, b[2], "break in pattern " + std::to_string(b[0]) + ", which is not given");
  int32_t used = 0;
  for (const ScoreSample& s : score.samples) used += s.given ? s.bytes : 0;
  // An excess was already refused in parse_sample, so a difference here is a shortfall and the
  // number in the message is positive.
  if (used != score.budget)
    return fail(error, score.budget_line,
                "samples take " + std::to_string(used) + " bytes, " +
                    std::to_string(score.budget - used) + " short of the budget of " +
                    std::to_string(score.budget));
  return true;
}

// High byte first: 0x1234 is stored as 0x12, 0x34.
void put_u16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

bool parse_chord(std::string_view word, ScoreChord& chord) {
  // Semitones of C D E F G A B, and the intervals of each quality above the root.
  static constexpr int LETTERS[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
  // count says how many intervals are real; the fourth entry of a three-note chord is only filler.
  struct Quality { const char* name; std::array<int, 4> intervals; int count; };
  static constexpr Quality QUALITIES[] = {
      {"", {0, 4, 7, 0}, 3},     {"m", {0, 3, 7, 0}, 3},    {"7", {0, 4, 7, 10}, 4},
      {"m7", {0, 3, 7, 10}, 4},  {"maj7", {0, 4, 7, 11}, 4}, {"dim", {0, 3, 6, 0}, 3},
      {"sus2", {0, 2, 7, 0}, 3}, {"sus4", {0, 5, 7, 0}, 3}};
  if (word.empty() || word[0] < 'A' || word[0] > 'G') return false;
  int root = LETTERS[word[0] - 'A'];
  size_t at = 1;
  if (at < word.size() && (word[at] == '#' || word[at] == 'b')) {
    // A flat adds 11 instead of subtracting 1, so the root never goes negative: "Cb" gives (0 +
    // 11) % 12 = 11, which is B.
    root = (root + (word[at] == '#' ? 1 : 11)) % 12;
    at += 1;
  }
  for (const Quality& q : QUALITIES) {
    // The whole rest of the word must match, so "m" does not catch "m7" and the order of the table
    // does not matter. For a bare root the rest is empty and matches the major entry.
    if (word.substr(at) != q.name) continue;
    chord.root = root;
    chord.pitch_classes = 0;
    // "Am" has root 9 and intervals 0, 3, 7, so the notes are 9, 0 and 4 and the set is 0x211. The
    // modulo folds notes past B back into the twelve bits.
    for (int i = 0; i < q.count; ++i) chord.pitch_classes |= uint16_t(1u << ((root + q.intervals[size_t(i)]) % 12));
    return true;
  }
  return false;
}

// Expects a fresh score, since the tests for repeats look at what it already holds. Names are
// copied, so score does not depend on text afterwards. On failure it is left partly filled.
bool compile_score(std::string_view text, Score& score, CompileError& error) {
  ParseState state;
  int line = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t newline = text.find('\n', pos);
    const std::string_view raw =
        text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    // After the last line pos becomes size + 1, which ends the loop. Testing with <= lets empty
    // text, or the empty line after a final newline, pass through once without effect.
    pos = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
    line += 1;
    const std::string_view content = trim(strip_comment(raw));
    if (content.empty()) continue;
    // No directive starts with a digit, so the first character is enough to tell the two kinds of
    // line apart.
    const bool is_row = content[0] >= '0' && content[0] <= '9';
    if (is_row) {
      if (state.pattern < 0) return fail(error, line, "a row outside a pattern");
      if (!parse_row(content, line, score, state, error)) return false;
    } else if (!parse_directive(content, line, score, state, error)) {
      return false;
    }
  }
  // The last pattern has no directive after it to close it, so its row count is checked here.
  if (!close_pattern(state, error)) return false;
  return check_whole(score, error);
}

// Meant for a score that compile_score accepted: pattern numbers and text lengths are not checked
// again here.
std::vector<uint8_t> encode_module(const Score& score) {
  int highest = 0;
  for (uint8_t p : score.order) highest = std::max(highest, int(p));
  const size_t pattern_count = size_t(highest) + 1;
  size_t sample_bytes = 0;
  for (const ScoreSample& s : score.samples) sample_bytes += s.given ? size_t(s.bytes) : 0;
  // Sized in full and zeroed first, so the unused ends of the title, the names and the order table
  // need no padding step.
  std::vector<uint8_t> out(PATTERN_DATA_AT + pattern_count * ROWS_PER_PATTERN * CHANNELS * CELL_BYTES + sample_bytes,
                           0);

  for (size_t i = 0; i < score.title.size(); ++i) out[i] = static_cast<uint8_t>(score.title[i]);
  // All the headers are written, also those of samples not given; these get length 0, volume 0 and
  // a loop length of one word.
  for (size_t i = 0; i < size_t(SAMPLE_COUNT); ++i) {
    const ScoreSample& s = score.samples[i];
    const size_t at = SAMPLE_HEADERS_AT + i * SAMPLE_HEADER_BYTES;
    for (size_t c = 0; c < s.name.size(); ++c) out[at + c] = static_cast<uint8_t>(s.name[c]);
    put_u16(out, at + HEADER_LENGTH_AT, uint32_t(s.bytes / 2));
    // Keeps the low four bits, a signed nibble: -1 becomes 15, -8 becomes 8, and 0 to 7 stay as
    // they are.
    out[at + HEADER_FINETUNE_AT] = static_cast<uint8_t>(s.finetune & 15);
    out[at + HEADER_VOLUME_AT] = static_cast<uint8_t>(s.volume);
    put_u16(out, at + HEADER_LOOP_START_AT, uint32_t(s.loop_start / 2));
    put_u16(out, at + HEADER_LOOP_LENGTH_AT, s.loop_length > 0 ? uint32_t(s.loop_length / 2) : 1u);
  }
  out[SONG_LENGTH_AT] = static_cast<uint8_t>(score.order.size());
  out[RESTART_AT] = RESTART_BYTE;
  for (size_t i = 0; i < score.order.size(); ++i) out[ORDER_TABLE_AT + i] = score.order[i];
  for (size_t i = 0; i < 4; ++i) out[SIGNATURE_AT + i] = static_cast<uint8_t>("M.K."[i]);

  size_t at = PATTERN_DATA_AT;
  for (size_t p = 0; p < pattern_count; ++p) {
    for (const auto& row : score.patterns[p].rows) {
      for (const Cell& cell : row) {
        // The sample number is split over two bytes, around the 12-bit period. Sample 17 (0x11),
        // period 428 (0x1AC) and effect C20 give 11 AC 1C 20.
        out[at + 0] = static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F));
        out[at + 1] = static_cast<uint8_t>(cell.period & 0xFF);
        out[at + 2] = static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.command & 0x0F));
        out[at + 3] = cell.parameter;
        at += 4;
      }
    }
  }
  for (const ScoreSample& s : score.samples) {
    if (!s.given) continue;
    // at carries on from the end of the patterns. The buffer has room for s.bytes bytes per
    // sample, so data must not hold more. The cast keeps the bit pattern: -1 is stored as 0xFF.
    for (int8_t b : s.data) out[at++] = static_cast<uint8_t>(b);
  }
  return out;
}
