// The mixer: makes signed 16-bit stereo frames from the player's channels. Before each
// frame the tick clock lets the replayer process a tick when one is due; then every
// channel adds its current sample byte, times its mix volume, to a left and a right sum,
// at full weight on its own side and at one third on the other. Each sum, divided by 65536
// toward zero and reduced to its low 16 bits, is the frame's value on that side: nothing
// clips. No allocation, no lock, no system call.
//
// The sums are 64-bit: with three channels or more than four a side can take more than
// the 32-bit range holds (31 channels at their largest reach about 2^33); with four
// channels the results equal those of 32-bit sums.
#include <atomic>
#include <cstdint>

#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/replayer.hpp"

// --- Constants --------------------------------------------------------------------------

// Gains for channel_count / 2 = 1 (four channels: 131072 / 2, 43690 / 2), in 1/65536.
static constexpr int32_t OWN_GAIN_NUMERATOR = 131072;
static constexpr int32_t OTHER_GAIN_NUMERATOR = 43690;

// --- Types ------------------------------------------------------------------------------

struct Gains {
  int32_t own;    // weight on the channel's own side
  int32_t other;  // weight on the other side
};

// --- Functions --------------------------------------------------------------------------

// Gains from the channel count; one channel (channel_count / 2 = 0) gets 0: silence.
static Gains gains_for(int32_t channel_count) {
  int32_t pairs = channel_count / 2;
  if (pairs == 0) return Gains{0, 0};
  return Gains{OWN_GAIN_NUMERATOR / pairs, OTHER_GAIN_NUMERATOR / pairs};
}

static void mix_channels(ModulePlayer& player, Gains gains, int64_t& left, int64_t& right) {
  int64_t left_sum = 0;
  int64_t right_sum = 0;
  for (int32_t i = 0; i < player.channel_count; ++i) {
    ChannelState& channel = player.channels[i];
    if (!channel.sample_data) continue;
    if (channel.loop_length == 0 && channel.sample_position >= channel.end) continue;
    if (channel.sample_position >= channel.end) {
      // Back by as many loop lengths as it takes: the loader keeps loop_length <= end, so
      // the position lands in end - loop_length ... end - 1.
      uint32_t past = channel.sample_position - channel.end;
      channel.sample_position = channel.end - channel.loop_length + past % channel.loop_length;
    }
    int64_t v = static_cast<int64_t>(channel.sample_data[channel.sample_position]) *
                channel.mix_volume;
    // Sides: left, right, right, left for every group of four channels.
    int32_t side = i & 3;
    if (side == 0 || side == 3) {
      left_sum += v * gains.own;
      right_sum += v * gains.other;
    } else {
      left_sum += v * gains.other;
      right_sum += v * gains.own;
    }
    uint32_t fraction = static_cast<uint32_t>(channel.fraction) + channel.step;
    if (fraction > 65535) {
      channel.sample_position += fraction >> 16;
      fraction &= 65535;
    }
    channel.fraction = static_cast<int32_t>(fraction);
  }
  left = left_sum;
  right = right_sum;
}

void mix_frame(ModulePlayer& player, int64_t& left, int64_t& right) {
  mix_channels(player, gains_for(player.channel_count), left, right);
}

// A sum in 1/65536 units as a frame value: truncated toward zero, low 16 bits.
static int16_t frame_value(int64_t sum) {
  return static_cast<int16_t>(static_cast<uint16_t>(sum / 65536));
}

// One frame into out[0] (left) and out[1] (right), processing a tick first when one is due.
static void make_frame(ModulePlayer& player, Gains gains, int16_t* out) {
  if (player.samples_left == 0) {
    process_tick();
    // The tick just processed may have changed the tempo.
    player.samples_left = player.samples_per_tick - 1;
  } else {
    player.samples_left -= 1;
  }
  int64_t left;
  int64_t right;
  mix_channels(player, gains, left, right);
  out[0] = frame_value(left);
  out[1] = frame_value(right);
}

void make_frames(int16_t* out, uint32_t frame_count) {
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  if (!player) return;
  uint32_t made = 0;
  while (made < frame_count) {
    Gains gains = gains_for(player->channel_count);  // once per block of two frames
    make_frame(*player, gains, out + 2 * made);
    made += 1;
    if (made == frame_count) break;  // an odd count ends with a single frame
    make_frame(*player, gains, out + 2 * made);
    made += 1;
  }
}
