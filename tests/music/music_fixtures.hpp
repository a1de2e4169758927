#pragma once
// Shared helpers of the music tests: loading builder-made images into the one player and
// driving it tick by tick or frame by frame.
#include <cstdint>
#include <string>
#include <vector>

#include "module_builder.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/replayer.hpp"

// The image the player refers to; it must outlive the player's use of it.
inline std::vector<uint8_t>& loaded_image() {
  static std::vector<uint8_t> image;
  return image;
}

inline bool load_image(const std::vector<uint8_t>& image) {
  loaded_image() = image;
  return load_module_image(loaded_image().data(), loaded_image().size());
}

inline bool load_description(const ModuleDescription& description) {
  return load_image(build_module(description));
}

// Four channels; sample 1 a ramp (byte n = n) of 2000 words at volume 64, sample 2 a
// constant 10 of 1000 words at volume 48, sample 3 a looped square; one pattern per entry
// of patterns, played in order.
inline ModuleDescription module_of(std::vector<std::vector<std::string>> patterns) {
  ModuleDescription description;
  SampleDescription ramp;
  ramp.length_words = 2000;
  ramp.waveform = Waveform::RAMP;
  SampleDescription constant;
  constant.length_words = 1000;
  constant.waveform = Waveform::CONSTANT;
  constant.amplitude = 10;
  constant.volume = 48;
  SampleDescription square;
  square.length_words = 16;
  square.loop_start = 0;
  square.loop_length = 16;
  description.samples = {ramp, constant, square};
  for (size_t i = 0; i < patterns.size(); ++i) description.orders.push_back(static_cast<uint8_t>(i));
  description.patterns = std::move(patterns);
  return description;
}

inline bool load_rows(std::vector<std::string> rows) { return load_description(module_of({rows})); }

inline ChannelState& channel(int i) { return module_player.channels[i]; }

inline void run_ticks(int count) {
  for (int i = 0; i < count; ++i) process_tick();
}

// Processes ticks until the song position names another row; the ticks it took.
inline int ticks_until_row_changes(int limit = 10000) {
  SongPosition before = read_song_position(module_player);
  for (int n = 1; n <= limit; ++n) {
    process_tick();
    SongPosition now = read_song_position(module_player);
    if (now.row != before.row || now.order != before.order) return n;
  }
  return -1;
}
