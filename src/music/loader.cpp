// The module loader: reads a module image in the ProTracker layout once and sets up the one
// ModulePlayer that the replayer and the mixer work on. The image is never copied or
// changed; the player points into it.
//
// Hostile images. Apart from the signature, the layout's numbers are trusted by the format
// but not by this loader, which keeps every later read inside the image and its tables:
//   - an image too short to hold the signature (1084 bytes) is rejected;
//   - a song length above 128 is clamped to 128, so that no order position leaves the
//     order table (a length of 0 simply keeps the song at position 0);
//   - patterns that lie (even partly) beyond the image are not rejected: the replayer reads
//     a cell that is not wholly inside the image as an empty cell;
//   - each sample's end is truncated to the words that the image holds from the sample's
//     first byte on (none when its data would start past the end), and its loop is then
//     kept no longer than that end, so that the mixer's loop wrap always lands inside the
//     sample and never reads outside the image. A loop that, after the loop rule, runs on
//     into the data of the following sample plays that data, as the layout implies.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "music/module.hpp"
#include "music/module_layout.hpp"

// ---- constants ---------------------------------------------------------------------------

static constexpr int32_t MAX_ACCEPTED_CHANNELS = 31;  // one less than the room in channels
static constexpr uint32_t PERIOD_CLOCK = 73 * 65536;  // step = PERIOD_CLOCK / period
static constexpr int32_t START_SAMPLES_PER_TICK = 960;  // tempo 125 at 48000 sample frames/s
static constexpr int32_t START_SPEED = 6;               // ticks per row
static constexpr size_t PATTERN_BYTES_PER_CHANNEL = ROWS_PER_PATTERN * CELL_BYTES;  // 256

// ---- program-wide state ------------------------------------------------------------------

ModulePlayer module_player;
std::atomic<ModulePlayer*> active_player{nullptr};

// ---- functions ---------------------------------------------------------------------------

static uint16_t read_u16(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// The channel count that a signature names; 0 for none. The digits are not checked, so the
// result may lie outside 1 to 31 (and be negative), which the caller rejects.
static int32_t channel_count_of(const uint8_t* s) {
  if (std::memcmp(s, "M.K.", 4) == 0 || std::memcmp(s, "M!K!", 4) == 0) return 4;
  if (std::memcmp(s, "FLT", 3) == 0) return s[3] - '0';
  if (std::memcmp(s + 1, "CHN", 3) == 0) return s[0] - '0';
  if (std::memcmp(s + 2, "CH", 2) == 0) return (s[0] % 16) * 10 + (s[1] % 16);
  return 0;
}

// The loop rule: end and loop length in words from the header's length, loop start and
// loop length. loop_end is the 16-bit sum of start and length: at most 1, there is no loop
// and the whole sample plays; within the sample, the sample ends where its loop ends;
// past it, the start is one stored in bytes.
static void apply_loop_rule(uint16_t length, uint16_t loop_start, uint16_t loop_length,
                            SampleSlot& slot) {
  uint16_t loop_end = static_cast<uint16_t>(loop_start + loop_length);
  if (loop_end <= 1) {
    slot.end_words = length;
    slot.loop_words = 0;
  } else if (loop_end <= length) {
    slot.end_words = loop_end;
    slot.loop_words = loop_length;
  } else {
    // A start stored in bytes: halve it.
    uint16_t half_start = static_cast<uint16_t>(loop_start / 2);
    slot.end_words = static_cast<uint16_t>(loop_end - half_start);
    slot.loop_words = static_cast<uint16_t>(loop_end - 2 * half_start);
  }
}

bool load_module_image(const uint8_t* image, size_t size) {
  if (!image || size < PATTERN_DATA_AT) {
    active_player.store(nullptr, std::memory_order_release);
    return false;
  }
  int32_t channel_count = channel_count_of(image + SIGNATURE_AT);
  if (channel_count < 1 || channel_count > MAX_ACCEPTED_CHANNELS) {
    active_player.store(nullptr, std::memory_order_release);
    return false;
  }

  ModulePlayer& player = module_player;
  player = ModulePlayer{};
  player.channel_count = channel_count;
  player.output_rate = OUTPUT_RATE;
  player.period_clock = PERIOD_CLOCK;

  int32_t song_length = image[SONG_LENGTH_AT];
  player.song_length = song_length > ORDER_TABLE_SIZE ? ORDER_TABLE_SIZE : song_length;
  player.order_table = image + ORDER_TABLE_AT;
  player.pattern_data = image + PATTERN_DATA_AT;
  player.sample_headers = image + SAMPLE_HEADERS_AT;
  player.image_end = image + size;

  int32_t highest_pattern = 0;
  for (int i = 0; i < ORDER_TABLE_SIZE; ++i) {
    if (player.order_table[i] > highest_pattern) highest_pattern = player.order_table[i];
  }
  player.pattern_count = highest_pattern + 1;

  // Offsets rather than pointers, so that a sample lying past the image is never even
  // pointed at.
  size_t offset = PATTERN_DATA_AT + static_cast<size_t>(player.pattern_count) *
                                        static_cast<size_t>(channel_count) *
                                        PATTERN_BYTES_PER_CHANNEL;
  for (int i = 0; i < SAMPLE_COUNT; ++i) {
    const uint8_t* header = player.sample_headers + i * SAMPLE_HEADER_BYTES;
    uint16_t length = read_u16(header + HEADER_LENGTH_AT);
    SampleSlot& slot = player.samples[i];
    apply_loop_rule(length, read_u16(header + HEADER_LOOP_START_AT),
                    read_u16(header + HEADER_LOOP_LENGTH_AT), slot);

    size_t start = offset < size ? offset : size;
    slot.data = reinterpret_cast<const int8_t*>(image + start);
    size_t held_words = (size - start) / 2;
    if (slot.end_words > held_words) slot.end_words = static_cast<uint16_t>(held_words);
    if (slot.loop_words > slot.end_words) slot.loop_words = slot.end_words;
    offset += static_cast<size_t>(length) * 2;
  }

  player.samples_per_tick = START_SAMPLES_PER_TICK;
  player.speed = START_SPEED;
  player.ticks_per_row = START_SPEED;

  // Last: from here on the audio thread may take the player.
  active_player.store(&player, std::memory_order_release);
  return true;
}
