#pragma once
// The module player's state: one ModulePlayer, set up by the loader from a module image
// in the ProTracker layout, advanced by the replayer and read by the mixer.
//   word:  a 16-bit unit of sample length, two sample bytes
//   order position: an index into the order table, which names the pattern to play
//   row:   one line of a pattern (0 to 63), a cell per channel
//   sample frame: one left and one right sample of the output, 4 bytes
//   tick:  a slice of a row; the replayer runs once per tick, every samples_per_tick sample
//          frames
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int MAX_CHANNELS = 32;   // room in ModulePlayer::channels
constexpr int SAMPLE_COUNT = 31;   // sample headers in a module image
constexpr int ORDER_TABLE_SIZE = 128;
constexpr int ROWS_PER_PATTERN = 64;
// Sample frames per second that the mixer makes and the playback stream plays (and the offline
// tools write).
constexpr uint32_t OUTPUT_RATE = 48000;

struct Oscillator {
  int32_t value;     // last output: waveform value x depth
  uint8_t waveform;  // bits 0-1 shape (sine, ramp, square, random); bit 2: keep phase on new notes
  uint8_t phase;     // 64 steps make one cycle
  uint8_t speed;     // phase increase per tick
  uint8_t depth;     // 0 to 15
};

struct SampleSlot {
  const int8_t* data;  // first byte of the sample in the image
  uint16_t end_words;  // playing stops here, in words from data
  uint16_t loop_words; // loop length in words; 0 = played once
};

struct ChannelState {
  int32_t note_period;  // period of the last note, after its finetune
  uint8_t sample;       // index 0 to 30 of the selected sample
  uint8_t effect;       // effect command of the current row
  uint8_t param;        // effect parameter of the current row
  uint8_t porta_speed;  // remembered tone portamento speed
  uint8_t offset_memory;
  int16_t volume;       // 0 to 64 (a header volume byte is taken as it stands, up to 255)
  int32_t porta_target;
  int32_t period;       // current period, slides and arpeggio applied
  Oscillator vibrato;
  Oscillator tremolo;
  const int8_t* sample_data;  // none until a sample is first selected: silent
  uint32_t sample_position;   // integer play position, bytes from sample_data
  uint32_t end;               // play end, bytes
  uint32_t loop_length;       // bytes; 0 = played once
  uint32_t step;              // position increase per sample frame, 16.16 fixed point
  int32_t mix_volume;         // 0 to 64
  int32_t fraction;           // fractional play position, 1/65536 byte
};

struct ModulePlayer {
  int32_t channel_count;
  int32_t song_length;
  int32_t pattern_count;
  int32_t position;  // written by the audio thread only, as a whole 32-bit store (see read_song_position)
  int32_t row;       // likewise
  int32_t tick;
  int32_t ticks_per_row;
  int32_t speed;
  int32_t jump_position;  // -1: none
  int32_t jump_row;
  int32_t loop_row;
  int32_t loop_count;
  uint32_t output_rate;       // sample frames per second
  uint32_t period_clock;      // step = period_clock / period
  int32_t samples_per_tick;
  int32_t samples_left;       // sample frames still to make before the next tick
  uint32_t random_state;
  ChannelState channels[MAX_CHANNELS];
  const uint8_t* pattern_data;
  const uint8_t* order_table;
  const uint8_t* sample_headers;
  SampleSlot samples[SAMPLE_COUNT];
  // Not read by the replayer's rules themselves: the end of the image, so that no read
  // leaves it.
  const uint8_t* image_end;
};

// The order position, the pattern stored there, and the row, as the replayer holds them.
struct SongPosition {
  int32_t order;
  int32_t pattern;
  int32_t row;
};

// The one player, static for the whole run.
extern ModulePlayer module_player;
// The player once set up, or null. Stored with release ordering, loaded with acquire.
extern std::atomic<ModulePlayer*> active_player;

// Sets up module_player from any byte image and publishes it in active_player, last, with
// release ordering. False when the image is shorter than its signature or the signature
// names no channel count from 1 to 31; active_player then is null. Any other image loads,
// its numbers bounded so that no later read leaves it (loader.cpp says how).
bool load_module_image(const uint8_t* image, size_t size);
// The loader entry for the embedded module_image.
bool load_module();

// A snapshot of the player's song position, safe to take from another thread.
SongPosition read_song_position(const ModulePlayer& player);
