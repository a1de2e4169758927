// The replayer: moves the song on one tick at a time. On the first tick of a row it reads
// the row's cells (notes, sample numbers, effect commands, in the ProTracker numbering);
// on every tick it runs the channels' effects and turns each channel's period into the
// mixer's step and its volume into the mixer's mix volume; last it advances the tick, the
// row and the order position. The song never ends: after its last order entry it starts
// again at position 0.
//
// Bounds. The loader keeps every order position inside the order table; a cell that does
// not lie wholly inside the image (a pattern past the end, or a row above 63 after a
// pattern break such as D5F, in the last pattern) is read as an empty cell, while a row
// above 63 that still lies inside the image plays whatever bytes stand there (the next
// pattern's first rows). Tick counts are saturated at INT32_MAX and periods kept inside
// the 32-bit range, so that no amount of pattern delays or slides overflows.
#include <atomic>
#include <cstdint>

#include "music/module.hpp"
#include "music/module_layout.hpp"
#include "music/replayer.hpp"

// ---- constants and tables ----------------------------------------------------------------

// The vibrato sine table: one half cycle of 32 phases; the second half is its negation.
static const uint8_t sine_table[32] = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// 65536 x 2^(-n/12): the period factor of n semitones up (entry 5 is 49096, not 49097).
static const uint32_t semitone_table[16] = {65536, 61858, 58386, 55109, 52016, 49096,
                                            46341, 43740, 41285, 38968, 36781, 34716,
                                            32768, 30929, 29193, 27554};

// 65536 x 2^(-f/96), indexed by the finetune nibble (8 to 15 stand for -8 to -1).
static const int32_t finetune_table[16] = {65536, 65065, 64596, 64132, 63670, 63212,
                                           62757, 62306, 69433, 68933, 68438, 67945,
                                           67456, 66971, 66489, 66011};

static constexpr int32_t MAX_VOLUME = 64;
static constexpr int32_t LAST_ROW = ROWS_PER_PATTERN - 1;
static constexpr uint32_t RANDOM_MASK = (1u << 29) - 1;  // the generator runs modulo 2^29

// Effect commands.
enum : uint8_t {
  ARPEGGIO = 0,
  PORTAMENTO_UP = 1,
  PORTAMENTO_DOWN = 2,
  TONE_PORTAMENTO = 3,
  VIBRATO = 4,
  TONE_PORTAMENTO_VOLUME_SLIDE = 5,
  VIBRATO_VOLUME_SLIDE = 6,
  TREMOLO = 7,
  SAMPLE_OFFSET = 9,
  VOLUME_SLIDE = 10,
  POSITION_JUMP = 11,
  SET_VOLUME = 12,
  PATTERN_BREAK = 13,
  EXTENDED = 14,
  SPEED_OR_TEMPO = 15,
};

// Extended commands (command 14), by the parameter's high nibble.
enum : uint8_t {
  FINE_PORTAMENTO_UP = 1,
  FINE_PORTAMENTO_DOWN = 2,
  VIBRATO_WAVEFORM = 4,
  SET_FINETUNE = 5,
  PATTERN_LOOP = 6,
  TREMOLO_WAVEFORM = 7,
  RETRIGGER = 9,
  FINE_VOLUME_UP = 10,
  FINE_VOLUME_DOWN = 11,
  NOTE_CUT = 12,
  NOTE_DELAY = 13,
  PATTERN_DELAY = 14,
};

// ---- types -------------------------------------------------------------------------------

// One decoded pattern cell.
struct Cell {
  int32_t sample;  // 0 = none, else 1 to 255
  int32_t period;  // 0 = no note, else 1 to 4095
  uint8_t command;
  uint8_t param;
};

// ---- functions ---------------------------------------------------------------------------

// Saturates a 64-bit intermediate to the 32-bit range.
static int32_t saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The song position's fields are stored whole, so that read_song_position, on another
// thread, never sees half a value.
static void store_relaxed(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}

void update_oscillator(ModulePlayer& player, Oscillator& oscillator) {
  int32_t p = oscillator.phase;
  int32_t w;
  switch (oscillator.waveform & 3) {
    case 0:
      w = sine_table[p & 31];
      if (p & 32) w = -w;
      break;
    case 1:
      w = 255 - ((p + 32) % 64) * 8;
      break;
    case 2:
      w = (p & 32) ? -257 : 255;
      break;
    default:
      w = static_cast<int32_t>(player.random_state >> 20) - 255;
      player.random_state = (player.random_state * 65u + 17u) & RANDOM_MASK;
      break;
  }
  oscillator.value = w * oscillator.depth;
}

void update_oscillator(Oscillator& oscillator) {
  if (ModulePlayer* player = active_player.load(std::memory_order_acquire))
    update_oscillator(*player, oscillator);
}

// The cell of channel i on the current row, empty when it does not lie wholly inside the
// image.
static Cell fetch_cell(const ModulePlayer& player, int32_t channel) {
  int32_t pattern = player.order_table[player.position];
  size_t at = (static_cast<size_t>(pattern * ROWS_PER_PATTERN + player.row) *
                   static_cast<size_t>(player.channel_count) +
               static_cast<size_t>(channel)) *
              4;
  size_t held = static_cast<size_t>(player.image_end - player.pattern_data);
  Cell cell{0, 0, 0, 0};
  if (held < 4 || at > held - 4) return cell;
  const uint8_t* b = player.pattern_data + at;
  cell.sample = (b[0] & 0xF0) | (b[2] >> 4);
  cell.period = ((b[0] & 0x0F) << 8) | b[1];
  cell.command = static_cast<uint8_t>(b[2] & 0x0F);
  cell.param = b[3];
  return cell;
}

static void volume_slide(ChannelState& channel, uint8_t x) {
  int32_t volume = channel.volume;
  if (x > 15) {
    volume += x >> 4;
    if (volume > MAX_VOLUME) volume = MAX_VOLUME;
  } else {
    volume -= x;
    if (volume < 0) volume = 0;
  }
  channel.volume = static_cast<int16_t>(volume);
}

static void tone_portamento(ChannelState& channel) {
  int32_t speed = channel.porta_speed;
  if (channel.porta_target > channel.period) {
    int32_t next = saturate(static_cast<int64_t>(channel.period) + speed);
    channel.period = next < channel.porta_target ? next : channel.porta_target;
  } else if (channel.porta_target < channel.period) {
    int32_t next = saturate(static_cast<int64_t>(channel.period) - speed);
    channel.period = next > channel.porta_target ? next : channel.porta_target;
  }
}

// Slides the period by delta, kept inside the 32-bit range.
static void slide_period(ChannelState& channel, int32_t delta) {
  channel.period = saturate(static_cast<int64_t>(channel.period) + delta);
}

static void trigger_note(ChannelState& channel) {
  channel.period = channel.note_period;
  channel.sample_position = 0;  // the fraction keeps its value
  if (channel.vibrato.waveform <= 3) channel.vibrato.phase = 0;
  if (channel.tremolo.waveform <= 3) channel.tremolo.phase = 0;
}

// The row action of an extended command (command 14) with parameter x.
static void extended_row_action(ModulePlayer& player, ChannelState& channel, uint8_t x) {
  uint8_t z = static_cast<uint8_t>(x & 15);
  switch (x >> 4) {
    case FINE_PORTAMENTO_UP:
      slide_period(channel, -z);
      break;
    case FINE_PORTAMENTO_DOWN:
      slide_period(channel, z);
      break;
    case VIBRATO_WAVEFORM:
      channel.vibrato.waveform = static_cast<uint8_t>(z & 7);
      break;
    case PATTERN_LOOP:
      if (z == 0) {
        player.loop_row = player.row;
      } else {
        bool jump = true;
        if (player.loop_count == 0) {
          player.loop_count = z;
        } else if (player.loop_count == 1) {
          player.loop_count = 0;
          jump = false;
        } else {
          player.loop_count -= 1;
        }
        if (jump) {
          player.jump_position = player.position;
          player.jump_row = player.loop_row;
        }
      }
      break;
    case TREMOLO_WAVEFORM:
      channel.tremolo.waveform = static_cast<uint8_t>(z & 7);
      break;
    case FINE_VOLUME_UP: {
      int32_t volume = channel.volume + z;
      channel.volume = static_cast<int16_t>(volume > MAX_VOLUME ? MAX_VOLUME : volume);
      break;
    }
    case FINE_VOLUME_DOWN: {
      int32_t volume = channel.volume - z;
      channel.volume = static_cast<int16_t>(volume < 0 ? 0 : volume);
      break;
    }
    case PATTERN_DELAY:
      player.ticks_per_row = saturate(static_cast<int64_t>(player.ticks_per_row) * (z + 1));
      break;
    default:  // set finetune acts in read_row; retrigger, cut and delay act per tick
      break;
  }
}

// The row action of a command on the first tick of its row; has_note: the cell has a note.
static void row_action(ModulePlayer& player, ChannelState& channel, uint8_t command, uint8_t x,
                       bool has_note) {
  switch (command) {
    case TONE_PORTAMENTO:
      if (x != 0) channel.porta_speed = x;
      channel.porta_target = channel.note_period;
      break;
    case VIBRATO:
    case TREMOLO: {
      Oscillator& oscillator = command == VIBRATO ? channel.vibrato : channel.tremolo;
      if (x > 15) oscillator.speed = static_cast<uint8_t>(x >> 4);
      if (x & 15) oscillator.depth = static_cast<uint8_t>(x & 15);
      update_oscillator(player, oscillator);  // the phase does not move
      break;
    }
    case TONE_PORTAMENTO_VOLUME_SLIDE:
      channel.porta_target = channel.note_period;
      break;
    case VIBRATO_VOLUME_SLIDE:
      update_oscillator(player, channel.vibrato);
      break;
    case SAMPLE_OFFSET:
      if (has_note && channel.note_period != 0) {
        if (x != 0) channel.offset_memory = x;
        channel.sample_position = static_cast<uint32_t>(channel.offset_memory) * 256;
      }
      break;
    case POSITION_JUMP:
      player.jump_position = x < player.song_length ? x : 0;
      break;
    case SET_VOLUME:
      channel.volume = static_cast<int16_t>(x > MAX_VOLUME ? MAX_VOLUME : x);
      break;
    case PATTERN_BREAK: {
      if (player.jump_position < 0) {
        int32_t next = player.position + 1;
        player.jump_position = next < player.song_length ? next : 0;
      }
      int32_t d = x < 100 ? x : 0;
      player.jump_row = (d >> 4) * 10 + (d & 15);
      break;
    }
    case EXTENDED:
      extended_row_action(player, channel, x);
      break;
    case SPEED_OR_TEMPO:
      if (x == 0) break;
      if (x < 32) {
        // Keeps a pattern delay that an earlier channel set on this row.
        int32_t multiple = player.speed != 0 ? player.ticks_per_row / player.speed : 0;
        player.ticks_per_row = saturate(static_cast<int64_t>(multiple) * x);
        player.speed = x;
      } else {
        player.samples_per_tick = static_cast<int32_t>((player.output_rate * 125u) / x / 50u);
      }
      break;
    default:  // arpeggio, portamento up and down, volume slide: per tick only
      break;
  }
}

static void read_row(ModulePlayer& player) {
  player.jump_position = -1;
  for (int32_t i = 0; i < player.channel_count; ++i) {
    ChannelState& channel = player.channels[i];
    channel.vibrato.value = 0;
    channel.tremolo.value = 0;
    Cell cell = fetch_cell(player, i);

    // An arpeggio ran on the row before: back to the note.
    if (channel.effect == ARPEGGIO && channel.param != 0) channel.period = channel.note_period;

    if (cell.sample != 0) {
      int32_t index = cell.sample > SAMPLE_COUNT ? 0 : cell.sample - 1;
      const SampleSlot& slot = player.samples[index];
      channel.sample = static_cast<uint8_t>(index);
      channel.sample_data = slot.data;
      channel.end = static_cast<uint32_t>(slot.end_words) * 2;
      channel.loop_length = static_cast<uint32_t>(slot.loop_words) * 2;
      channel.volume =
          player.sample_headers[index * SAMPLE_HEADER_BYTES + HEADER_VOLUME_AT];
      // The play position stays: a sound still playing goes on in the new sample's data.
    }

    uint8_t y = static_cast<uint8_t>(cell.param >> 4);
    if (cell.period != 0) {
      int32_t nibble =
          (cell.command == EXTENDED && y == SET_FINETUNE)
              ? cell.param & 15
              : player.sample_headers[channel.sample * SAMPLE_HEADER_BYTES + HEADER_FINETUNE_AT] &
                    15;
      channel.note_period = (cell.period * finetune_table[nibble]) >> 16;
      bool portamento =
          cell.command == TONE_PORTAMENTO || cell.command == TONE_PORTAMENTO_VOLUME_SLIDE;
      bool delayed = cell.command == EXTENDED && y == NOTE_DELAY;
      if (!portamento && !delayed) trigger_note(channel);
    }

    if (cell.command != 0 || cell.param != 0)
      row_action(player, channel, cell.command, cell.param, cell.period != 0);
    channel.effect = cell.command;
    channel.param = cell.param;
  }
}

// The per-tick action of the channel's stored effect (not both command and parameter 0).
static void tick_action(ModulePlayer& player, ChannelState& channel) {
  uint8_t x = channel.param;
  int32_t tick = player.tick;
  switch (channel.effect) {
    case ARPEGGIO: {
      int32_t phase = tick % 3;
      if (phase == 0) {
        channel.period = channel.note_period;
      } else {
        uint32_t factor = semitone_table[phase == 1 ? x >> 4 : x & 15];
        channel.period = static_cast<int32_t>(
            (factor * static_cast<uint32_t>(channel.note_period)) >> 16);
      }
      break;
    }
    case PORTAMENTO_UP:
      if (tick != 0) slide_period(channel, -x);
      break;
    case PORTAMENTO_DOWN:
      if (tick != 0) slide_period(channel, x);
      break;
    case TONE_PORTAMENTO:
      if (tick != 0) tone_portamento(channel);
      break;
    case VIBRATO:
      if (tick != 0) {
        channel.vibrato.phase = static_cast<uint8_t>(channel.vibrato.phase + channel.vibrato.speed);
        update_oscillator(player, channel.vibrato);
      }
      break;
    case TONE_PORTAMENTO_VOLUME_SLIDE:
      if (tick != 0) {
        volume_slide(channel, x);
        tone_portamento(channel);
      }
      break;
    case VIBRATO_VOLUME_SLIDE:
      if (tick != 0) {
        channel.vibrato.phase = static_cast<uint8_t>(channel.vibrato.phase + channel.vibrato.speed);
        update_oscillator(player, channel.vibrato);
        volume_slide(channel, x);
      }
      break;
    case TREMOLO:
      if (tick != 0) {
        channel.tremolo.phase = static_cast<uint8_t>(channel.tremolo.phase + channel.tremolo.speed);
        update_oscillator(player, channel.tremolo);
      }
      break;
    case VOLUME_SLIDE:
      if (tick != 0) volume_slide(channel, x);
      break;
    case EXTENDED: {
      int32_t z = x & 15;
      switch (x >> 4) {
        case RETRIGGER:
          if (tick != 0 && z != 0 && tick % z == 0) {
            channel.sample_position = 0;
            channel.fraction = 0;
          }
          break;
        case NOTE_CUT:
          if (tick >= z) channel.volume = 0;
          break;
        case NOTE_DELAY:
          if (tick == z) {
            channel.sample_position = 0;
            channel.fraction = 0;
            channel.period = channel.note_period;
          }
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

// The mixer's step and mix volume from the channel's period, vibrato and tremolo.
static void set_step_and_mix_volume(const ModulePlayer& player, ChannelState& channel) {
  if (channel.period < 0) channel.period = 0;
  if (channel.period == 0) {
    channel.step = 0;
  } else {
    int64_t divisor = static_cast<int64_t>(channel.period) + (channel.vibrato.value >> 7);
    // A divisor of 0 or below gives 0 (a negative one, read as unsigned, is too large).
    channel.step = divisor > 0 && divisor <= UINT32_MAX
                       ? player.period_clock / static_cast<uint32_t>(divisor)
                       : 0;
  }
  int32_t mix_volume = channel.volume + (channel.tremolo.value >> 6);
  if (mix_volume < 0) mix_volume = 0;
  if (mix_volume > MAX_VOLUME) mix_volume = MAX_VOLUME;
  channel.mix_volume = mix_volume;
}

static void advance(ModulePlayer& player) {
  if (player.tick + 1 < player.ticks_per_row) {
    player.tick += 1;
    return;
  }
  player.tick = 0;
  player.ticks_per_row = player.speed;
  if (player.jump_position >= 0) {
    store_relaxed(player.position, player.jump_position);
    store_relaxed(player.row, player.jump_row);
    player.jump_position = -1;
    player.jump_row = 0;
  } else if (player.row + 1 > LAST_ROW) {
    int32_t next = player.position + 1;
    store_relaxed(player.row, 0);
    store_relaxed(player.position, next < player.song_length ? next : 0);
  } else {
    store_relaxed(player.row, player.row + 1);
  }
}

void process_tick() {
  if (ModulePlayer* player = active_player.load(std::memory_order_acquire))
    process_tick(*player);
}

void process_tick(ModulePlayer& player) {
  if (player.tick == 0) read_row(player);
  for (int32_t i = 0; i < player.channel_count; ++i) {
    ChannelState& channel = player.channels[i];
    if (channel.effect != 0 || channel.param != 0) tick_action(player, channel);
    set_step_and_mix_volume(player, channel);
  }
  advance(player);
}

SongPosition read_song_position(const ModulePlayer& player) {
  // std::atomic_ref takes no const object (until C++26); the loads below only read.
  ModulePlayer& shared = const_cast<ModulePlayer&>(player);
  SongPosition song_position;
  song_position.order = std::atomic_ref<int32_t>(shared.position).load(std::memory_order_relaxed);
  song_position.row = std::atomic_ref<int32_t>(shared.row).load(std::memory_order_relaxed);
  // The order position never leaves the table (the song length is at most 128).
  song_position.pattern =
      player.order_table ? player.order_table[song_position.order & (ORDER_TABLE_SIZE - 1)] : 0;
  return song_position;
}
