#pragma once
// Builds module images in the ProTracker layout in memory, from a readable description:
// for test fixtures, fuzz seeds and tools that need a small module. Not part of the program.
//
// Layout written: 20-byte title, 31 sample headers of 30 bytes, song length, one byte
// (127), a 128-entry order table, the 4-byte signature at 1080, then (highest order entry
// + 1) patterns of 64 rows x channel_count cells x 4 bytes, then the sample data of samples
// 1 to 31 end to end, each length_words x 2 bytes.
//
// Pattern text. A pattern is a list of rows; row n of the list is row n of the pattern and
// rows that are not given are empty. A row is a list of cells separated by '|', channel 0
// first; cells that are not given are empty. A cell is up to three fields separated by
// spaces, all optional from the right:
//   note    "C-2", "C#2", "D-1" ... "B-3": note name (C C# D D# E F F# G G# A A# B; a '-'
//           after a plain letter) and octave 0 to 4, mapped to the ProTracker periods of
//           finetune 0 (C-1 = 856, C-2 = 428, C-3 = 214, B-3 = 113);
//           "---" or "...": no note; a decimal number such as "428" or "50": that period
//           (0 to 4095)
//   sample  two hex digits, "00" or "..": none; "01" to "1F", or any number up to "FF"
//   effect  three hex digits: command then parameter, e.g. "C40" (set volume 64), "F03"
//           (speed 3), "E62"; "000" or "...": none
// Example row of four channels: "C-2 01 C40 | --- 00 000 | | E-2 02".
// Malformed text or descriptions are programmer errors: the builder reports the problem
// on standard error and aborts.
#include <cstdint>
#include <string>
#include <vector>

// How a sample's bytes are made when no explicit data are given.
enum class Waveform {
  SILENCE,   // all 0
  SQUARE,    // +amplitude for the first half of each period, then -amplitude
  SAW,       // rising from -amplitude to +amplitude over each period
  TRIANGLE,  // -amplitude up to +amplitude and back
  NOISE,     // a fixed pseudo-random sequence in -amplitude ... +amplitude
  RAMP,      // byte n = n, wrapping at 128 to -128: every play position can be told apart
  CONSTANT,  // every byte = amplitude
};

struct SampleDescription {
  uint16_t length_words = 0;  // sample length in 16-bit words (2 bytes each)
  uint16_t loop_start = 0;    // words
  uint16_t loop_length = 0;   // words; 0 or 1 with start 0 mark an unlooped sample
  uint8_t volume = 64;        // header volume byte (taken as it stands, up to 255)
  uint8_t finetune = 0;       // header finetune byte; the replayer uses the low nibble
  Waveform waveform = Waveform::SQUARE;
  int amplitude = 64;         // peak value of the generated waveform, or the constant
  int period_bytes = 32;      // length of one cycle of the generated waveform, bytes
  std::vector<int8_t> data;   // explicit bytes: used instead of the waveform when not empty;
                              // shorter data are padded with 0, longer cut to length
};

struct ModuleDescription {
  std::string signature = "M.K.";  // 4 bytes at offset 1080
  int channel_count = 4;           // cells per row written in the patterns
  std::vector<SampleDescription> samples;  // sample 1 first, at most 31; the rest empty
  std::vector<uint8_t> orders;     // order entries; the rest of the 128 are 0
  int song_length = -1;            // byte 950; -1: the number of entries in orders
  std::vector<std::vector<std::string>> patterns;  // pattern 0 first, rows as text
};

// The module image that the description stands for. Patterns are written up to the highest
// order entry (at least one pattern); a pattern that is referenced but not described is
// empty; describing more patterns than the order table references is an error.
std::vector<uint8_t> build_module(const ModuleDescription& description);

// The signature that names channel_count channels: "M.K." for 4, "nCHN" below 10,
// "nnCH" otherwise.
std::string signature_for(int channel_count);

// One cell in the 4 pattern bytes, from its text (the cell format above).
void encode_cell(const std::string& text, uint8_t* out);

// The period of a note name such as "C-2"; -1 when the text is not a note name.
int period_of_note(const std::string& text);
