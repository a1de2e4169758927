#pragma once
// The mixer: makes signed 16-bit stereo sample frames (left, right) from the player's
// channels, processing a tick whenever one is due.
//   sample frame: one left and one right sample, 4 bytes ("frame" below)
//   block: two sample frames, 8 bytes, the unit in which the output stream takes them
//   run:   the sample frames between two ticks (or the part of them that one request asks
//          for), over which every channel's step, volume, end and loop stay the same
//   side sum: the sum of byte x mix volume over the channels of one side, per frame
//   path:  one implementation of the mixer's inner loops (portable C++, SSE2, AVX2, NEON);
//          every path makes the same bytes
#include <cstdint>
#include "music/module.hpp"

enum class MixPath : uint8_t { PORTABLE, SSE2, AVX2, NEON };

// Mixes one sample frame of every channel: sets left and right to the frame's sums
// (1/65536 units) and moves each channel's play position on by its step. The
// frame-by-frame form of what make_frames does run by run.
void mix_frame(ModulePlayer& player, int64_t& left, int64_t& right);
// Makes frame_count sample frames of player into out (2 x frame_count values, left first),
// processing a tick before every frame on which one is due.
void make_frames(ModulePlayer& player, int16_t* out, uint32_t frame_count);
// The same for the player in active_player; does nothing while none is published.
void make_frames(int16_t* out, uint32_t frame_count);

// Whether this build and this processor can run a path; PORTABLE always can.
bool mix_path_available(MixPath path);
// The fastest available path: the one make_frames uses from the start.
MixPath best_mix_path();
// Makes make_frames use path from now on; false (nothing changed) when it is unavailable.
bool use_mix_path(MixPath path);
// The path make_frames uses.
MixPath current_mix_path();
