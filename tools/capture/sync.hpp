#pragma once
// Picture and sound in step for the capture: which audio frames each video frame covers,
// and the song position as a listener hears it.
//   audio frame: one left and one right sample at 48000 frames per second
//   heard position: the order position and row whose first tick the last audio frame
//     made belongs to (the player's own position names the next row one tick early)
#include <cstdint>
#include "music/module.hpp"
#include "music/module.hpp"

constexpr uint32_t AUDIO_RATE = OUTPUT_RATE;  // audio frames per second

// The first audio frame of video frame k at fps frames per second: frame k covers
// [audio_frame_at(k), audio_frame_at(k + 1)), so rates that do not divide 48000 spread the
// remainder exactly over the frames.
uint64_t audio_frame_at(uint64_t video_frame, uint32_t fps);
// The first video frame at or after audio frame a: the frame on which a sound that starts
// at a is first seen.
uint64_t first_video_frame_at_or_after(uint64_t audio_frame, uint32_t fps);

// Makes count audio frames of the published player with make_frames, in runs that end at
// tick boundaries, and updates heard whenever a frame starts a new row.
void make_heard_frames(int16_t* out, uint32_t count, SongPosition& heard);
// The position that will be heard at the next audio frame to be made: the player's own
// when that frame starts a row, heard otherwise.
SongPosition heard_at_next_frame(const SongPosition& heard);

// Audio frames of one pass of the embedded song: from its start to the first frame on
// which order position 0 is heard again, at most limit frames. Loads the module again
// afterwards, so that the player stands at its start. 0 when the module cannot be loaded.
uint64_t song_pass_frames(uint64_t limit);
