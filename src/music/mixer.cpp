// The mixer: makes signed 16-bit stereo sample frames from the player's channels. Before
// each sample frame the tick clock lets the replayer process a tick when one is due; then
// every channel adds its current sample byte, times its mix volume, to a left and a right
// sum, at full weight on its own side and at one third on the other. Each sum, divided by
// 65536 toward zero and reduced to its low 16 bits, is the frame's value on that side:
// nothing clips. No allocation, no lock, no system call.
//
// make_frames works run by run rather than frame by frame, in levels:
//   make_frames    sample frames, processing a tick whenever one is due: run after run
//   make_run       the sample frames of one run, every channel: side sums, then gains
//   sum_channel    one channel's share of a run into its side's sums, channel run by
//                  channel run (mix_kernels.hpp)
//   add_run        one channel run, on the mixer path in use
//   apply_gains32/64  the side sums of a run into sample frames
// Between two ticks no channel's step, volume, end or loop changes, so each channel in
// turn adds a tight run of bytes to a side sum (byte x mix volume, one per frame), split
// only where its position reaches its end or loop point; the gains are applied once per
// frame afterwards:
//   left = L x own + R x other,  right = L x other + R x own
// (L, R: the side sums), which is the frame-by-frame sum of every channel's products,
// regrouped. A side sum is at most 16 x 128 x 64 in size, so it fits 32 bits for any
// channel count; the gained sums fit 32 bits for every channel count but 3 (checked from
// the count below) and take 64 bits there. A channel without a sample or past the end of a
// one-shot sample is skipped; one at mix volume 0 only moves on. mix_frame keeps the
// frame-by-frame form, for a player whose fields lie outside what the runs rely on.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "music/mix_kernels.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "music/replayer.hpp"

// ---- constants ---------------------------------------------------------------------------

// Gains for channel_count / 2 = 1 (four channels: 131072 / 2, 43690 / 2), in 1/65536.
static constexpr int32_t OWN_GAIN_NUMERATOR = 131072;
static constexpr int32_t OTHER_GAIN_NUMERATOR = 43690;
// Largest mix volume the replayer sets, and the largest size of byte x mix volume.
static constexpr int32_t MAX_MIX_VOLUME = 64;
static constexpr int64_t MAX_BYTE_TIMES_VOLUME = 128 * MAX_MIX_VOLUME;
// Largest end a run takes, in bytes (an image holds at most 31 x 131070 sample bytes), so
// that a position plus a frame's movement cannot wrap around 32 bits.
static constexpr uint32_t MAX_RUN_END = 1u << 31;

// ---- types -------------------------------------------------------------------------------

struct Gains {
  int32_t own;    // weight on the channel's own side
  int32_t other;  // weight on the other side
};

// ---- program-wide state ------------------------------------------------------------------

// The side sums of the run being made, per frame, and room for the wide paths' last block.
static int32_t left_sums[MAX_RUN_FRAMES + SUMS_SLACK];
static int32_t right_sums[MAX_RUN_FRAMES + SUMS_SLACK];
static MixPath mix_path = best_mix_path();

// ---- functions ---------------------------------------------------------------------------

// Gains from the channel count; one channel (channel_count / 2 = 0) gets 0: silence.
static Gains gains_for(int32_t channel_count) {
  int32_t pairs = channel_count / 2;
  if (pairs == 0) return Gains{0, 0};
  return Gains{OWN_GAIN_NUMERATOR / pairs, OTHER_GAIN_NUMERATOR / pairs};
}

// Sides: left, right, right, left for every group of four channels.
static bool on_left_side(int32_t i) {
  int32_t side = i & 3;
  return side == 0 || side == 3;
}

void mix_frame(ModulePlayer& player, int64_t& left, int64_t& right) {
  Gains gains = gains_for(player.channel_count);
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
    if (on_left_side(i)) {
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

// A sum in 1/65536 units as a frame value: truncated toward zero, low 16 bits.
static int16_t frame_value(int64_t sum) {
  return static_cast<int16_t>(static_cast<uint16_t>(sum / 65536));
}

// Whether a channel's fields lie in the ranges that the runs rely on; the loader and the
// replayer keep every channel there.
static bool fits_runs(const ChannelState& channel) {
  if (!channel.sample_data) return true;
  return channel.fraction >= 0 && channel.fraction <= 65535 && channel.step <= MAX_RUN_STEP &&
         channel.mix_volume >= 0 && channel.mix_volume <= MAX_MIX_VOLUME &&
         channel.end <= MAX_RUN_END && channel.loop_length <= channel.end;
}

// Whether left = L x own + R x other and its mirror stay in the 32-bit range for every
// set of bytes and volumes the channels may play.
static bool gained_sums_fit_32(int32_t channel_count, Gains gains) {
  int64_t left_channels = 0;
  for (int32_t i = 0; i < channel_count; ++i) left_channels += on_left_side(i);
  int64_t right_channels = channel_count - left_channels;
  int64_t left = MAX_BYTE_TIMES_VOLUME * (left_channels * gains.own + right_channels * gains.other);
  int64_t right = MAX_BYTE_TIMES_VOLUME * (left_channels * gains.other + right_channels * gains.own);
  return left <= INT32_MAX && right <= INT32_MAX;
}

// One channel run of a side's sums, on the path in use.
static void add_run(int32_t* sums, uint32_t frame_count, const int8_t* bytes, uint32_t available,
                    uint32_t fraction, uint32_t step, int32_t volume) {
  switch (mix_path) {
#if defined(__x86_64__)
    case MixPath::AVX2:
      add_run_avx2(sums, frame_count, bytes, available, fraction, step, volume);
      return;
#endif
#if defined(__aarch64__)
    case MixPath::NEON:
      add_run_neon(sums, frame_count, bytes, available, fraction, step, volume);
      return;
#endif
    default:  // SSE2 has no byte shuffle: its runs read a byte at a time, as the portable one
      add_run_portable(sums, frame_count, bytes, available, fraction, step, volume);
      return;
  }
}

static void apply_gains32(int16_t* out, uint32_t frame_count, Gains gains) {
  switch (mix_path) {
#if defined(__x86_64__)
    case MixPath::SSE2:
      apply_gains32_sse2(out, left_sums, right_sums, frame_count, gains.own, gains.other);
      return;
    case MixPath::AVX2:
      apply_gains32_avx2(out, left_sums, right_sums, frame_count, gains.own, gains.other);
      return;
#endif
#if defined(__aarch64__)
    case MixPath::NEON:
      apply_gains32_neon(out, left_sums, right_sums, frame_count, gains.own, gains.other);
      return;
#endif
    default:
      apply_gains32_portable(out, left_sums, right_sums, frame_count, gains.own, gains.other);
      return;
  }
}

static void apply_gains64(int16_t* out, uint32_t frame_count, Gains gains) {
  for (uint32_t k = 0; k < frame_count; ++k) {
    int64_t l = left_sums[k];
    int64_t r = right_sums[k];
    out[2 * k] = frame_value(l * gains.own + r * gains.other);
    out[2 * k + 1] = frame_value(l * gains.other + r * gains.own);
  }
}

// Adds frame_count sample frames of one channel to its side's sums (byte x volume; nothing
// at volume 0), channel run by channel run, and moves its position on as frame_count
// calls of mix_frame would.
static void sum_channel(ChannelState& channel, int32_t* sums, uint32_t frame_count,
                        int32_t volume) {
  if (!channel.sample_data) return;
  uint32_t made = 0;
  while (made < frame_count) {
    if (channel.sample_position >= channel.end) {
      if (channel.loop_length == 0) return;  // a finished one-shot sample stands still
      uint32_t past = channel.sample_position - channel.end;
      channel.sample_position = channel.end - channel.loop_length + past % channel.loop_length;
    }
    // Frame k of this stretch reads position + (fraction + k x step) >> 16; the reads
    // stay below end while fraction + k x step < (end - position) x 65536.
    uint32_t available = channel.end - channel.sample_position;
    uint32_t fraction = static_cast<uint32_t>(channel.fraction);
    uint32_t step = channel.step;
    uint32_t frames = frame_count - made;
    if (step != 0) {
      uint64_t room = (static_cast<uint64_t>(available) << 16) - fraction;
      uint64_t reads = (room + step - 1) / step;
      if (reads < frames) frames = static_cast<uint32_t>(reads);
    }
    if (volume != 0) {
      add_run(sums + made, frames, channel.sample_data + channel.sample_position, available,
              fraction, step, volume);
    }
    uint64_t at = fraction + static_cast<uint64_t>(frames) * step;
    channel.sample_position += static_cast<uint32_t>(at >> 16);
    channel.fraction = static_cast<int32_t>(at & 65535);
    made += frames;
  }
}

// One run: frame_count (at most MAX_RUN_FRAMES) sample frames into out, with no tick among
// them.
static void make_run(ModulePlayer& player, int16_t* out, uint32_t frame_count) {
  Gains gains = gains_for(player.channel_count);
  bool plain = true;
  for (int32_t i = 0; i < player.channel_count; ++i) plain = plain && fits_runs(player.channels[i]);
  if (!plain) {
    for (uint32_t k = 0; k < frame_count; ++k) {
      int64_t left;
      int64_t right;
      mix_frame(player, left, right);
      out[2 * k] = frame_value(left);
      out[2 * k + 1] = frame_value(right);
    }
    return;
  }
  std::memset(left_sums, 0, frame_count * sizeof left_sums[0]);
  std::memset(right_sums, 0, frame_count * sizeof right_sums[0]);
  bool audible = gains.own != 0 || gains.other != 0;
  for (int32_t i = 0; i < player.channel_count; ++i) {
    ChannelState& channel = player.channels[i];
    sum_channel(channel, on_left_side(i) ? left_sums : right_sums, frame_count,
                audible ? channel.mix_volume : 0);
  }
  if (gained_sums_fit_32(player.channel_count, gains)) {
    apply_gains32(out, frame_count, gains);
  } else {
    apply_gains64(out, frame_count, gains);
  }
}

void make_frames(int16_t* out, uint32_t frame_count) {
  if (ModulePlayer* player = active_player.load(std::memory_order_acquire))
    make_frames(*player, out, frame_count);
}

void make_frames(ModulePlayer& player, int16_t* out, uint32_t frame_count) {
  uint32_t made = 0;
  while (made < frame_count) {
    // Tick clock: a tick is due when samples_left is 0; it lasts samples_per_tick frames
    // (the value that this very tick may just have changed), counted down from the frame
    // after its own. A count below 0 never reaches 0 again.
    bool ticked = player.samples_left == 0;
    if (ticked) {
      process_tick(player);
      player.samples_left = player.samples_per_tick - 1;
    }
    int32_t left = player.samples_left;
    uint32_t run = frame_count - made;
    if (left >= 0) {
      uint64_t before_next = static_cast<uint64_t>(left) + (ticked ? 1 : 0);
      if (before_next < run) run = static_cast<uint32_t>(before_next);
    }
    if (run > MAX_RUN_FRAMES) run = MAX_RUN_FRAMES;
    player.samples_left = left - static_cast<int32_t>(run - (ticked ? 1 : 0));
    make_run(player, out + 2 * made, run);
    made += run;
  }
}

bool mix_path_available(MixPath path) {
  switch (path) {
    case MixPath::PORTABLE:
      return true;
#if defined(__x86_64__)
    case MixPath::SSE2:
      return true;
    case MixPath::AVX2:
      return cpu_has_avx2();
#endif
#if defined(__aarch64__)
    case MixPath::NEON:
      return true;
#endif
    default:
      return false;
  }
}

MixPath best_mix_path() {
  if (mix_path_available(MixPath::NEON)) return MixPath::NEON;
  if (mix_path_available(MixPath::AVX2)) return MixPath::AVX2;
  if (mix_path_available(MixPath::SSE2)) return MixPath::SSE2;
  return MixPath::PORTABLE;
}

bool use_mix_path(MixPath path) {
  if (!mix_path_available(path)) return false;
  mix_path = path;
  return true;
}

MixPath current_mix_path() { return mix_path; }
