#pragma once
// modc: compiles a text score into a four-channel tracker module ("M.K." layout).
//
// Glossary. Row: one line of a pattern, one cell per channel. Cell: note,
// sample number and effect of one channel on one row. Pattern: 64 rows.
// Order list: the patterns in the order they are played. Sample: signed 8-bit
// bytes that modc synthesises from a shape and its parameters.
//
// Score format. Text lines; '#' at the start of a line or after a blank starts a
// comment that runs to the end of the line ("C#2" is a note, not a comment).
//   title WORDS                 song title, at most 20 characters
//   budget BYTES                the sample data must fill exactly BYTES bytes
//   order P P P ...             the order list (may be split over several
//                               `order` lines, which append); its length is the
//                               song length (1 to 128)
//   sample N NAME key=value ... sample N (1 to 31), NAME one word of at most 22
//                               characters ('_' is written as a space)
//   pattern N                   the next 64 lines are the rows of pattern N
//   harmony N R CHORD R CHORD ...
//                               the chords that pattern N names, each from row R
//                               (ascending, 0 to 63) to the next; CHORD is a root
//                               (A to G, then '#' or 'b') and a quality: none
//                               (major), m, 7, m7, maj7, dim, sus2 or sus4. The
//                               module does not carry them; they are what the mix
//                               check holds the arpeggios and the bass to
//   break N R                   the bar line before row R of pattern N (0, 16, 32
//                               or 48) is a deliberate break, where the music may
//                               fall silent
//
// Sample keys:
//   bytes=B        length in bytes (even, 2 to 65534)
//   volume=V       header volume, 0 to 64
//   finetune=F     -8 to 7 (default 0)
//   loop=none | all | S:L
//                  one-shot (stored as start 0, length 1 word), the whole
//                  sample, or L bytes from byte S (even, within the sample);
//                  default: all for the cycle shapes, none for the drums
//   shape=...      one of the shapes below; level=1..127 is the peak byte of
//                  every shape (the result is scaled to it)
// Cycle shapes (B bytes are one cycle; harmonics=H, at most B/2 - 1, limits the
// partials so that high notes stay clean; the partials are sigma-smoothed):
//   saw, square, triangle      the classic shapes, H partials
//   pulse duty=D               pulse of D percent (1 to 99), H partials; the
//                              cycle starts at its rising edge, near zero
//   sine                       one partial
// tilt=T (0 to 90, default 0) scales partial k by (1 - T/100)^(k-1) on top of the
// shape's own fall: a darker top, so a long cycle stays clean under the mixer's
// nearest-byte playback.
// Drum shapes (rate=R is the byte rate, in Hz, of the note the drum is meant
// to be played at; times are half-lives in milliseconds):
//   kick from=F to=T sweep=S decay=D [hold=H] [click=C] [clicklevel=L] [seed=X]
//                  sine whose pitch falls from F Hz towards T Hz with
//                  half-life S, full for H ms, then amplitude half-life D;
//                  noise fading out over the first C ms is the beater's click,
//                  starting at L percent of the level (default 33), after the drive
//   snare tone=F tonedecay=S sweep=W decay=D noise=P seed=X
//                  a sine that falls from a third above F Hz to F (half-life
//                  W) and fades with half-life S, under noise (half-life D), P
//                  percent noise
//   hat decay=D seed=X         first-difference noise, half-life D
//   crash tone=F decay=D noise=P seed=X
//                  six inharmonic squares from F Hz up and P percent noise,
//                  differenced, half-life D
// drive=P (100 to 400, default 100) soft-clips kick, snare and crash with P percent
// gain: the crash's differenced spikes rounded, its body louder under the same peak.
// Drums end with a fade of fade=B bytes (default 32) so that the end of the data
// does not click.
//
// Rows: "RR | cell | cell | cell | cell", RR the decimal row number 00 to 63 in
// sequence; a cell is "NOTE SS EEE": NOTE a note name C-0 to B-4 (C, C#, D ...
// B, octave digit) or "---" for none; SS a decimal sample number 01 to 31 or
// ".." for none; EEE three hex digits (command, parameter) or "..." for none.
// Notes are written as their finetune-0 periods; the player applies finetune.
//
// Output layout: 20-byte title, 31 sample headers of 30 bytes, song length,
// 127, 128-byte order table (entries past the song length are 0), "M.K.",
// patterns 0 to the highest in the order list (each must be given, and every
// pattern given must be in the list), then the sample data of samples 1 to 31.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "music/module.hpp"
#include "music/module_layout.hpp"
#include "text_source.hpp"

constexpr int CHANNELS = 4;  // "M.K." modules have four
constexpr int SAMPLE_NAME_SIZE = 22;
constexpr int LEVEL_MAX = 127;

enum class Shape { NONE, SAW, SQUARE, TRIANGLE, PULSE, SINE, KICK, SNARE, HAT, CRASH };

// One sample as the score describes it, and its synthesised bytes.
struct ScoreSample {
  bool given = false;
  int line = 0;                  // score line of its `sample` directive
  std::string name;
  int32_t bytes = 0;
  int32_t volume = 0;
  int32_t finetune = 0;
  int32_t loop_start = 0;        // bytes
  int32_t loop_length = 0;       // bytes; 0 = one-shot
  Shape shape = Shape::NONE;
  int32_t level = 100;
  int32_t harmonics = 1;
  int32_t duty = 50;             // percent
  int32_t rate = 8000;           // Hz
  int32_t from = 0, to = 0, tone = 0;          // Hz
  int32_t sweep = 1, decay = 1, tone_decay = 1; // ms
  int32_t noise = 50;            // percent
  int32_t tilt = 0;              // percent per partial
  int32_t drive = 100;           // percent
  int32_t hold = 0, click = 0;   // ms
  int32_t click_level = 33;      // percent
  int32_t fade = 32;             // bytes
  uint32_t seed = 1;
  std::vector<int8_t> data;
};

// One cell of a pattern as it is stored: period 0 = no note, sample 0 = none.
struct Cell {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t command = 0;
  uint8_t parameter = 0;
};

struct Pattern {
  bool given = false;
  int line = 0;
  std::array<std::array<Cell, CHANNELS>, ROWS_PER_PATTERN> rows{};
};

// A chord of a `harmony` line: its root (0 = C ... 11 = B) and its pitch classes
// as a 12-bit set (bit 0 = C).
struct ScoreChord {
  int row = 0;
  int root = 0;
  uint16_t pitch_classes = 0;
};

struct Score {
  std::string title;
  int32_t budget = -1;
  int budget_line = 0;
  std::vector<uint8_t> order;
  std::array<ScoreSample, SAMPLE_COUNT> samples{};
  std::vector<Pattern> patterns;   // indexed by pattern number
  std::array<std::vector<ScoreChord>, 64> harmony{};  // indexed by pattern number
  std::vector<std::array<int, 3>> breaks;             // pattern, row, score line
  std::vector<std::array<int, 2>> harmony_lines;      // pattern, score line
};

// The chord named `word` ("Am", "F#7", "Bbmaj7"); false for a name that is not one.
bool parse_chord(std::string_view word, ScoreChord& chord);

// Parses `text` into `score` and synthesises its samples. False with `error`
// set when the score is bad.
bool compile_score(std::string_view text, Score& score, CompileError& error);

// Synthesises `sample.data` from its shape and parameters.
void synthesise_sample(ScoreSample& sample);

// The complete module file of a compiled score.
std::vector<uint8_t> encode_module(const Score& score);
