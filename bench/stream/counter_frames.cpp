// The mixer's functions for stall_client, in place of the module player: make_frames
// writes a frame counter, so that a recording of the sink shows at a glance which frame
// of the stream it holds, which are missing and which came twice.
//   left: the frame's number, low 16 bits; right: the number's upper 16 bits plus one,
//   so that no frame is silence.
#include <atomic>
#include <cstdint>

#include "music/mixer.hpp"
#include "music/module.hpp"

ModulePlayer module_player;
std::atomic<ModulePlayer*> active_player{nullptr};

uint32_t next_frame = 0;  // number of the next frame to make

void make_frames(ModulePlayer&, int16_t* out, uint32_t frame_count) {
  for (uint32_t i = 0; i < frame_count; ++i, ++next_frame) {
    out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(next_frame & 0xFFFF));
    out[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>((next_frame >> 16) + 1));
  }
}
