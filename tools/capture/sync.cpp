#include "sync.hpp"

#include "music/mixer.hpp"

uint64_t audio_frame_at(uint64_t video_frame, uint32_t fps) {
  return video_frame * AUDIO_RATE / fps;
}

uint64_t first_video_frame_at_or_after(uint64_t audio_frame, uint32_t fps) {
  return (audio_frame * fps + AUDIO_RATE - 1) / AUDIO_RATE;
}

// A row starts at the next frame when a tick is due then (the mixer processes it before
// mixing that frame) and that tick is the row's first.
static bool row_starts_next(const ModulePlayer& player) {
  return player.samples_left == 0 && player.tick == 0;
}

SongPosition heard_at_next_frame(const SongPosition& heard) {
  const ModulePlayer* player = active_player.load(std::memory_order_acquire);
  if (!player || !row_starts_next(*player)) return heard;
  return read_song_position(*player);
}

void make_heard_frames(int16_t* out, uint32_t count, SongPosition& heard) {
  const ModulePlayer* player = active_player.load(std::memory_order_acquire);
  if (!player) {
    make_frames(out, count);  // no player: make_frames writes nothing
    return;
  }
  while (count > 0) {
    heard = heard_at_next_frame(heard);
    // Up to the next tick: a frame with a tick due alone, otherwise the frames left in
    // the running tick, none of which processes a tick.
    const uint32_t left = static_cast<uint32_t>(player->samples_left);
    const uint32_t run = left == 0 ? 1 : (left < count ? left : count);
    make_frames(out, run);
    out += 2 * run;
    count -= run;
  }
}

uint64_t song_pass_frames(uint64_t limit) {
  if (!load_module()) return 0;
  static int16_t scratch[2 * 4096];
  SongPosition heard = {0, 0, 0};
  bool left_start = false;
  uint64_t made = 0;
  while (made < limit) {
    const SongPosition next = heard_at_next_frame(heard);
    if (next.order != 0) left_start = true;
    if (left_start && next.order == 0) break;
    // One run at a time, so that no row start inside the run goes unseen.
    const ModulePlayer* player = active_player.load(std::memory_order_acquire);
    const uint32_t left = static_cast<uint32_t>(player->samples_left);
    uint64_t run = left == 0 ? 1 : left;
    if (run > 4096) run = 4096;
    if (run > limit - made) run = limit - made;
    make_heard_frames(scratch, static_cast<uint32_t>(run), heard);
    made += run;
  }
  if (!load_module()) return 0;
  return made;
}
