// Module images from readable descriptions (see module_builder.hpp for the text format).
#include "module_builder.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "music/module.hpp"
#include "music/module_layout.hpp"

// ---- constants and tables ----------------------------------------------------------------


// ---- functions ---------------------------------------------------------------------------

[[noreturn]] static void fail(const std::string& what) {
  std::fprintf(stderr, "module_builder: %s\n", what.c_str());
  std::abort();
}

// Strips only spaces and tabs; a blank cell becomes "", which encode_cell turns into four zero
// bytes.
static std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// True for an empty string and for any mix of '-' and '.', whatever its length. Zeros do not
// count, so "00" goes through the hex path and comes out as 0.
static bool is_empty_field(const std::string& field) {
  return field.find_first_not_of("-.") == std::string::npos;
}

// Nothing here guards against overflow: encode_cell checks the field length first and passes at
// most two digits. "1F" gives 1 * 16 + 15 = 31.
static int parse_hex(const std::string& field, const std::string& cell) {
  int value = 0;
  for (char c : field) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) fail("not a hex field in cell \"" + cell + "\"");
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                      : std::toupper(c) - 'A' + 10);
  }
  return value;
}

// Bad text gives -1 instead of aborting, because encode_cell then tries the same text as a decimal
// period. Only the letter is upper-cased, so "c#2" matches, while "E#2" is in no table entry and
// fails.
int period_of_note(const std::string& text) {
  if (text.size() != 3) return -1;
  static const char* const NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
  int octave = text[2] - '0';
  if (octave < 0 || octave > 4) return -1;
  std::string name = text.substr(0, 2);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  for (int n = 0; n < 12; ++n) {
    if (name == NAMES[n]) return NOTE_PERIODS[octave][n];
  }
  return -1;
}

void encode_cell(const std::string& text, uint8_t* out) {
  std::istringstream fields(text);
  std::string note, sample, effect, extra;
  // Fields are told apart by position alone: a missing one stays empty and encodes as 0, so an
  // effect without a note needs placeholders before it. The fourth string exists only to catch
  // surplus text.
  fields >> note >> sample >> effect >> extra;
  if (!extra.empty()) fail("too many fields in cell \"" + text + "\"");

  int period = 0;
  if (!note.empty() && !is_empty_field(note)) {
    period = period_of_note(note);
    if (period < 0) {
      // Three-digit periods get here too: "428" fails as a note since 8 is no valid octave, and
      // "123" since "12" is no note name. The four-digit limit keeps atoi within int range.
      if (note.find_first_not_of("0123456789") != std::string::npos || note.size() > 4)
        fail("not a note in cell \"" + text + "\"");
      period = std::atoi(note.c_str());
      // The cell has 12 bits for the period; a larger value would lose its top bits in the packing
      // below.
      if (period > 4095) fail("period above 4095 in cell \"" + text + "\"");
    }
  }
  int number = 0;
  if (!sample.empty() && !is_empty_field(sample)) {
    if (sample.size() != 2) fail("sample number is not two hex digits in \"" + text + "\"");
    number = parse_hex(sample, text);
  }
  int command = 0;
  int param = 0;
  if (!effect.empty() && !is_empty_field(effect)) {
    if (effect.size() != 3) fail("effect is not three hex digits in \"" + text + "\"");
    command = parse_hex(effect.substr(0, 1), text);
    param = parse_hex(effect.substr(1), text);
  }
  // The sample number is split: its high nibble shares byte 0 with the period's top four bits, its
  // low nibble shares byte 2 with the command. "C-2 1F C40" has period 428 = 0x1AC and becomes 11
  // AC FC 40.
  out[0] = static_cast<uint8_t>((number & 0xF0) | ((period >> 8) & 0x0F));
  out[1] = static_cast<uint8_t>(period & 0xFF);
  out[2] = static_cast<uint8_t>(((number & 0x0F) << 4) | command);
  out[3] = static_cast<uint8_t>(param);
}

// 8 gives "8CHN" and 12 gives "12CH". The count is taken modulo 100 and negatives become 0, so the
// result is four characters for every input, as build_module demands.
std::string signature_for(int channel_count) {
  if (channel_count == 4) return "M.K.";
  int count = channel_count < 0 ? 0 : channel_count % 100;
  std::string text;
  if (count < 10) return std::string(1, static_cast<char>('0' + count)) + "CHN";
  text += static_cast<char>('0' + count / 10);
  text += static_cast<char>('0' + count % 10);
  return text + "CH";
}

static int8_t waveform_byte(const SampleDescription& sample, int n) {
  // Keeps the modulo and the divisions below from dividing by zero.
  int period = sample.period_bytes > 0 ? sample.period_bytes : 1;
  int a = sample.amplitude;
  int at = n % period;
  int value = 0;
  switch (sample.waveform) {
    case Waveform::SILENCE:
      value = 0;
      break;
    case Waveform::SQUARE:
      value = at < period / 2 ? a : -a;
      break;
    case Waveform::SAW:
      // With amplitude 64 and period 32 this climbs by 4 per byte from -64 to 60; +64 itself is
      // not reached before the wrap.
      value = -a + (2 * a * at) / period;
      break;
    case Waveform::TRIANGLE: {
      int half = period / 2 > 0 ? period / 2 : 1;
      value = at < half ? -a + (2 * a * at) / half : a - (2 * a * (at - half)) / half;
      break;
    }
    case Waveform::NOISE: {
      // Depends only on n and the amplitude, so each build gives the same bytes; period_bytes has
      // no effect. Amplitude 64 leaves a remainder of 0 to 128, shifted to -64 to 64.
      uint32_t x = static_cast<uint32_t>(n) * 2654435761u;
      x ^= x >> 15;
      value = static_cast<int>(x % static_cast<uint32_t>(2 * a + 1)) - a;
      break;
    }
    case Waveform::RAMP:
      value = static_cast<int8_t>(static_cast<uint8_t>(n));
      break;
    case Waveform::CONSTANT:
      value = a;
      break;
  }
  // An amplitude beyond the int8_t range flattens at the limits instead of wrapping to the
  // opposite sign in the cast.
  if (value > 127) value = 127;
  if (value < -128) value = -128;
  return static_cast<int8_t>(value);
}

// High byte first, the order of the 16-bit fields in the sample headers.
static void put_u16(std::vector<uint8_t>& image, size_t at, uint16_t value) {
  image[at] = static_cast<uint8_t>(value >> 8);
  image[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

std::vector<uint8_t> build_module(const ModuleDescription& description) {
  // Only the length is checked: the signature may name a different channel count from the one the
  // patterns are written with.
  if (description.signature.size() != 4) fail("the signature must be 4 bytes");
  if (description.channel_count < 1 || description.channel_count > 32)
    fail("channel_count must be 1 to 32");
  if (description.samples.size() > SAMPLE_COUNT) fail("more than 31 samples");
  if (description.orders.size() > 128) fail("more than 128 order entries");

  int highest = 0;
  // Every entry counts, even those past song_length. Orders {0, 3} make four patterns; an empty
  // list leaves highest at 0 and makes one.
  for (uint8_t entry : description.orders) highest = entry > highest ? entry : highest;
  size_t pattern_count = static_cast<size_t>(highest) + 1;
  if (description.patterns.size() > pattern_count)
    fail("more patterns described than the order table references");

  const size_t channels = static_cast<size_t>(description.channel_count);
  const size_t pattern_bytes = ROWS_PER_PATTERN * channels * CELL_BYTES;
  size_t sample_bytes = 0;
  for (const SampleDescription& s : description.samples) sample_bytes += s.length_words * 2u;
  // The zero fill supplies whatever is not written later: undescribed patterns, rows and cells,
  // unused sample headers and the remaining order entries.
  std::vector<uint8_t> image(PATTERN_DATA_AT + pattern_count * pattern_bytes + sample_bytes, 0);

  const char title[] = "builder module";
  // Stops before the terminating NUL.
  for (size_t i = 0; i + 1 < sizeof title; ++i) image[i] = static_cast<uint8_t>(title[i]);

  for (size_t i = 0; i < description.samples.size(); ++i) {
    const SampleDescription& s = description.samples[i];
    size_t at = SAMPLE_HEADERS_AT + i * SAMPLE_HEADER_BYTES;
    std::string name = "sample " + std::to_string(i + 1);
    for (size_t k = 0; k < name.size(); ++k) image[at + k] = static_cast<uint8_t>(name[k]);
    // Header values go in unchecked, so a loop may reach beyond its sample's length.
    put_u16(image, at + HEADER_LENGTH_AT, s.length_words);
    image[at + HEADER_FINETUNE_AT] = s.finetune;
    image[at + HEADER_VOLUME_AT] = s.volume;
    put_u16(image, at + HEADER_LOOP_START_AT, s.loop_start);
    put_u16(image, at + HEADER_LOOP_LENGTH_AT, s.loop_length);
  }

  int song_length = description.song_length >= 0 ? description.song_length
                                                 : static_cast<int>(description.orders.size());
  // The field is one byte, so values from 129 to 255 are accepted although the order table has 128
  // entries.
  if (song_length > 255) fail("song_length above 255");
  image[SONG_LENGTH_AT] = static_cast<uint8_t>(song_length);
  image[RESTART_AT] = 127;
  for (size_t i = 0; i < description.orders.size(); ++i)
    image[ORDER_TABLE_AT + i] = description.orders[i];
  for (size_t i = 0; i < 4; ++i)
    image[SIGNATURE_AT + i] = static_cast<uint8_t>(description.signature[i]);

  for (size_t p = 0; p < description.patterns.size(); ++p) {
    const std::vector<std::string>& rows = description.patterns[p];
    if (rows.size() > ROWS_PER_PATTERN) fail("a pattern has more than 64 rows");
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<std::string> cells;
      std::string cell;
      std::istringstream row(rows[r]);
      while (std::getline(row, cell, '|')) cells.push_back(trim(cell));
      // Fewer cells than channels is fine, but an extra one would land in the next row's bytes.
      if (cells.size() > channels) fail("row \"" + rows[r] + "\" has more cells than channels");
      for (size_t c = 0; c < cells.size(); ++c)
        encode_cell(cells[c], &image[PATTERN_DATA_AT + p * pattern_bytes + (r * channels + c) * CELL_BYTES]);
    }
  }

  // Sample data follow the last pattern counted from the orders, not the last one described.
  size_t at = PATTERN_DATA_AT + pattern_count * pattern_bytes;
  for (const SampleDescription& s : description.samples) {
    int bytes = s.length_words * 2;
    for (int n = 0; n < bytes; ++n) {
      int8_t value;
      if (!s.data.empty()) {
        value = static_cast<size_t>(n) < s.data.size() ? s.data[static_cast<size_t>(n)] : 0;
      } else {
        value = waveform_byte(s, n);
      }
      image[at + static_cast<size_t>(n)] = static_cast<uint8_t>(value);
    }
    // Advances by the same length that was summed into sample_bytes, so the final sample ends
    // exactly at the end of the image.
    at += static_cast<size_t>(bytes);
  }
  return image;
}
