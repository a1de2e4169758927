#pragma once
// The mixer: makes signed 16-bit stereo frames (left, right) from the player's channels,
// processing a tick whenever one is due.
//   frame: one left and one right sample, 4 bytes
//   block: two frames, 8 bytes, the unit in which frames are made
#include <cstdint>
#include "music/module.hpp"

// Mixes one frame of every channel: sets left and right to the frame's sums (1/65536
// units) and moves each channel's play position on by its step.
void mix_frame(ModulePlayer& player, int64_t& left, int64_t& right);
// Makes frame_count frames into out (2 x frame_count values, left first), two at a time;
// an odd count ends with a single frame. Does nothing while no player is published.
void make_frames(int16_t* out, uint32_t frame_count);
