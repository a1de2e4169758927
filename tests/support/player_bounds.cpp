#include "player_bounds.hpp"

// A pattern break can name rows 64 and 65 (its parameter's tens digit runs up to 6); the
// replayer plays them as rows of the next pattern.
static constexpr int32_t HIGHEST_ROW = 65;
// Frames per tick at the fastest and the slowest tempo (255 and 32).
static constexpr int32_t MIN_SAMPLES_PER_TICK = OUTPUT_RATE * 125 / 255 / 50;
static constexpr int32_t MAX_SAMPLES_PER_TICK = OUTPUT_RATE * 125 / 32 / 50;
static constexpr int32_t MAX_VOLUME = 64;

const char* broken_player_bound(const ModulePlayer& p, const uint8_t* image, size_t size) {
  const int8_t* begin = reinterpret_cast<const int8_t*>(image);
  const int8_t* end = begin + size;
  if (p.channel_count < 1 || p.channel_count > MAX_CHANNELS - 1) return "channel count";
  if (p.song_length < 0 || p.song_length > ORDER_TABLE_SIZE) return "song length";
  if (p.position < 0 || p.position >= ORDER_TABLE_SIZE) return "position";
  if (p.row < 0 || p.row > HIGHEST_ROW) return "row";
  if (p.ticks_per_row < 1) return "ticks per row";
  if (p.samples_per_tick < MIN_SAMPLES_PER_TICK || p.samples_per_tick > MAX_SAMPLES_PER_TICK)
    return "samples per tick";
  if (p.samples_left < 0 || p.samples_left >= MAX_SAMPLES_PER_TICK) return "samples left";
  for (int32_t i = 0; i < p.channel_count; ++i) {
    const ChannelState& c = p.channels[i];
    if (c.mix_volume < 0 || c.mix_volume > MAX_VOLUME) return "mix volume";
    if (c.fraction < 0 || c.fraction > 65535) return "fraction";
    if (!c.sample_data) continue;
    if (c.sample_data < begin || c.sample_data > end) return "sample inside the image";
    if (c.end > static_cast<size_t>(end - c.sample_data)) return "sample end inside the image";
    if (c.loop_length > c.end) return "loop within end";
  }
  const SongPosition song = read_song_position(p);
  if (song.order != p.position || song.row != p.row) return "song position snapshot";
  return nullptr;
}
