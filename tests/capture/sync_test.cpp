// Picture and sound in step: the audio frames each video frame covers, and the position
// heard, on modules built here whose first sound marks the moment a position is heard.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "module_builder.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "sync.hpp"

TEST(AudioFrames, EveryRateCoversEachSecondExactly) {
  for (uint32_t fps : {1u, 7u, 24u, 25u, 30u, 50u, 60u, 144u, 240u}) {
    SCOPED_TRACE(fps);
    EXPECT_EQ(audio_frame_at(0, fps), 0u);
    for (uint64_t second = 1; second <= 3; ++second)
      EXPECT_EQ(audio_frame_at(second * fps, fps), second * AUDIO_RATE);
    // Each frame gets the whole part of 48000 / fps, or one more.
    for (uint64_t k = 0; k < 3 * fps; ++k) {
      const uint64_t span = audio_frame_at(k + 1, fps) - audio_frame_at(k, fps);
      EXPECT_GE(span, AUDIO_RATE / fps);
      EXPECT_LE(span, (AUDIO_RATE + fps - 1) / fps);
    }
  }
}

TEST(AudioFrames, FirstVideoFrameAtOrAfter) {
  struct Case { uint64_t audio; uint32_t fps; uint64_t frame; };
  const Case cases[] = {{0, 60, 0}, {1, 60, 1}, {800, 60, 1}, {801, 60, 2},
                        {368640, 60, 461}, {368000, 60, 460}, {48000, 7, 7}, {6857, 7, 1},
                        {6858, 7, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(first_video_frame_at_or_after(c.audio, c.fps), c.frame) << c.audio;
    // It is the first frame whose audio starts at or after the moment.
    EXPECT_GE(audio_frame_at(c.frame, c.fps), c.audio);
    if (c.frame > 0) {
      EXPECT_LT(audio_frame_at(c.frame - 1, c.fps), c.audio);
    }
  }
}

// A song whose first sound is the first row of order position 1: pattern 0 is silent,
// pattern 1 starts a note at once. speed and tempo set the length of a tick and a row.
static std::vector<uint8_t> silent_then_note(const std::string& timing) {
  ModuleDescription song;
  SampleDescription tone;
  tone.length_words = 64;
  tone.loop_length = 64;
  tone.waveform = Waveform::CONSTANT;
  tone.amplitude = 50;
  song.samples = {tone};
  song.orders = {0, 1};
  song.patterns = {{timing}, {"C-2 01"}};
  return build_module(song);
}

TEST(HeardPosition, ChangesOnTheFrameWhoseSoundItIs) {
  struct Case { const char* timing; uint64_t first_sound; };
  // Speed 6 at tempo 125 (960 frames a tick), speed 3, and speed 2 at tempo 200 (600).
  const Case cases[] = {{"", 64 * 6 * 960}, {"--- 00 F03", 64 * 3 * 960},
                        {"--- 00 F02 | --- 00 FC8", 64 * 2 * 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timing);
    const std::vector<uint8_t> image = silent_then_note(c.timing);
    ASSERT_TRUE(load_module_image(image.data(), image.size()));
    const ModulePlayer& player = *active_player.load();
    SongPosition heard = {0, 0, 0};
    int16_t frame[2];
    uint64_t heard_at = 0, player_at = 0, sound_at = 0;
    for (uint64_t made = 0; made < c.first_sound + 10 && !sound_at; ++made) {
      if (!heard_at && heard_at_next_frame(heard).order == 1) heard_at = made;
      make_heard_frames(frame, 1, heard);
      if (!player_at && read_song_position(player).order == 1) player_at = made;
      if (frame[0] != 0 || frame[1] != 0) sound_at = made;
    }
    EXPECT_EQ(sound_at, c.first_sound);
    EXPECT_EQ(heard_at, c.first_sound);  // the heard position changes with the sound
    EXPECT_EQ(heard.order, 1);
    EXPECT_EQ(heard.row, 0);
    // The player itself names the new position from the frame a tick before it is heard.
    EXPECT_EQ(player_at, c.first_sound - static_cast<uint64_t>(player.samples_per_tick));
  }
}

TEST(HeardPosition, RunsOfAnyLengthMakeTheSameSoundAndPositions) {
  const std::vector<uint8_t> image = silent_then_note("--- 00 F03");
  std::vector<int16_t> one_by_one(2 * 200000), in_runs(2 * 200000);
  std::vector<SongPosition> positions_one, positions_runs;
  ASSERT_TRUE(load_module_image(image.data(), image.size()));
  SongPosition heard = {0, 0, 0};
  for (uint32_t i = 0; i < 200000; ++i) {
    make_heard_frames(&one_by_one[2 * i], 1, heard);
    if (i % 800 == 799) positions_one.push_back(heard_at_next_frame(heard));
  }
  ASSERT_TRUE(load_module_image(image.data(), image.size()));
  heard = {0, 0, 0};
  for (uint32_t i = 0; i < 200000; i += 800) {
    make_heard_frames(&in_runs[2 * i], 800, heard);
    positions_runs.push_back(heard_at_next_frame(heard));
  }
  EXPECT_EQ(one_by_one, in_runs);
  ASSERT_EQ(positions_one.size(), positions_runs.size());
  for (size_t i = 0; i < positions_one.size(); ++i) {
    EXPECT_EQ(positions_one[i].order, positions_runs[i].order) << i;
    EXPECT_EQ(positions_one[i].row, positions_runs[i].row) << i;
  }
  EXPECT_EQ(positions_runs.back().order, 1);
}

TEST(SongPass, OneTurnOfTheEmbeddedSong) {
  // Sixteen positions of 64 rows of 5760 frames: 122.88 s.
  EXPECT_EQ(song_pass_frames(3600ull * AUDIO_RATE), 5898240u);
  // Cut short by the limit; the player stands at its start afterwards.
  EXPECT_EQ(song_pass_frames(1000), 1000u);
  const ModulePlayer& player = *active_player.load();
  EXPECT_EQ(player.position, 0);
  EXPECT_EQ(player.row, 0);
  EXPECT_EQ(player.samples_left, 0);
}
