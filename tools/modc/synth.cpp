// Sample synthesis of modc. Integer arithmetic throughout, so that the bytes are
// the same on every machine: phases are 32-bit fractions of a cycle, levels and
// envelopes are Q30 fixed point (1 << 30 = 1.0).
#include "modc.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

// ---- constants ---------------------------------------------------------------------------

constexpr int64_t ONE = int64_t(1) << 30;                 // 1.0 in Q30
constexpr int64_t HALF_PI = 1686629713;                   // pi/2 in Q30
constexpr int64_t INV_PI = 341782638;                     // 1/pi in Q30
constexpr uint32_t QUARTER = uint32_t(1) << 30;           // a quarter cycle

// ---- functions ---------------------------------------------------------------------------

int64_t mul_q30(int64_t a, int64_t b) { return (a * b) >> 30; }

// sin(2 pi phase / 2^32) in Q30, by an odd Taylor series on the first quarter
// (error below 2^-23 there).
int64_t sine_q30(uint32_t phase) {
  const uint32_t quadrant = phase >> 30;
  uint32_t r = phase & (QUARTER - 1);
  if (quadrant & 1) r = QUARTER - r;
  const int64_t x = (int64_t(r) * HALF_PI) >> 30;         // radians, Q30
  const int64_t x2 = mul_q30(x, x);
  int64_t term = x;
  int64_t sum = x;
  for (int64_t k = 2; k <= 12; k += 2) {
    term = -mul_q30(term, x2) / (k * (k + 1));
    sum += term;
  }
  if (sum > ONE) sum = ONE;
  return quadrant >= 2 ? -sum : sum;
}

int64_t cosine_q30(uint32_t phase) { return sine_q30(phase + QUARTER); }

// Phase of harmonic k at byte n of an L-byte cycle.
uint32_t cycle_phase(int64_t k, int64_t n, int64_t length) {
  return static_cast<uint32_t>(((k * n) << 32) / length);
}

// x^n in Q30 by squaring and multiplying.
int64_t power_q30(int64_t x, int64_t n) {
  int64_t result = ONE;
  while (n > 0) {
    if (n & 1) result = mul_q30(result, x);
    x = mul_q30(x, x);
    n >>= 1;
  }
  return result;
}

// The per-byte factor m (Q30) with m^h = 1/2: an envelope that halves every h bytes.
int64_t halving_factor(int64_t h) {
  if (h < 1) return 0;
  int64_t low = ONE / 2, high = ONE;
  while (high - low > 1) {
    const int64_t mid = (low + high) / 2;
    if (power_q30(mid, h) < ONE / 2) low = mid; else high = mid;
  }
  return high;
}

int64_t ms_to_bytes(int64_t ms, int64_t rate) { return ms * rate / 1000; }

// Lanczos sigma factor of partial k of H: sin(pi k/(H+1)) / (pi k/(H+1)), Q30.
int64_t sigma_q30(int64_t k, int64_t harmonics) {
  const int64_t half_cycles = harmonics + 1;
  const int64_t s = sine_q30(static_cast<uint32_t>((k << 31) / half_cycles));
  return mul_q30(s, INV_PI) * half_cycles / k;
}

// Amplitude of partial k (Q30) and whether it is a cosine partial.
int64_t partial_amplitude(const ScoreSample& sample, int64_t k, bool& cosine) {
  cosine = false;
  switch (sample.shape) {
    case Shape::SAW: return (k & 1 ? ONE : -ONE) / k;
    case Shape::SQUARE: return (k & 1) ? ONE / k : 0;
    case Shape::TRIANGLE:
      if ((k & 1) == 0) return 0;
      return (((k - 1) / 2) & 1 ? -ONE : ONE) / (k * k);
    case Shape::PULSE:
      // Fourier series of a pulse of duty d: sin(pi k d) / k cos(k x).
      cosine = true;
      return sine_q30(static_cast<uint32_t>((k * sample.duty << 32) / 200)) / k;
    case Shape::SINE: return k == 1 ? ONE : 0;
    default: return 0;
  }
}

// The tilt factor of partial k: (1 - T/100)^(k - 1), Q30. A tilt darkens the upper
// partials gently, so a long cycle keeps its body without a bright, aliasing top.
int64_t tilt_q30(const ScoreSample& sample, int64_t k) {
  return power_q30(ONE * (100 - sample.tilt) / 100, k - 1);
}

void synthesise_cycle(const ScoreSample& sample, std::vector<int64_t>& wave) {
  const int64_t length = sample.bytes;
  const int64_t harmonics = sample.shape == Shape::SINE ? 1 : sample.harmonics;
  for (int64_t k = 1; k <= harmonics; ++k) {
    bool cosine = false;
    const int64_t amplitude =
        mul_q30(mul_q30(partial_amplitude(sample, k, cosine), harmonics > 1 ? sigma_q30(k, harmonics) : ONE),
                tilt_q30(sample, k));
    if (amplitude == 0) continue;
    for (int64_t n = 0; n < length; ++n) {
      const uint32_t phase = cycle_phase(k, n, length);
      wave[static_cast<size_t>(n)] +=
          mul_q30(amplitude, cosine ? cosine_q30(phase) : sine_q30(phase));
    }
  }
}

// Uniform noise in Q30, -1 to just below 1, from a 32-bit congruential generator.
int64_t next_noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return (int64_t(state >> 8) - (int64_t(1) << 23)) << 7;
}

// Turns a cycle so that it starts where it crosses zero rising (the steepest such
// crossing): a note that starts from silence then starts near zero instead of at a
// peak. The cosine partials of the pulse put its peak at the start; the sine shapes
// already start at a rising crossing and are left as they are.
void start_at_rising_crossing(std::vector<int64_t>& wave) {
  const size_t size = wave.size();
  size_t best = 0;
  int64_t steepest = -1;
  for (size_t n = 0; n < size; ++n) {
    const int64_t before = wave[(n + size - 1) % size];
    if (before < 0 && wave[n] >= 0 && wave[n] - before > steepest) {
      steepest = wave[n] - before;
      best = n;
    }
  }
  std::rotate(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(best), wave.end());
}

// A soft clip with gain: drive D percent multiplies x, then y = 1.5 u - 0.5 u^3 on
// |u| <= 1 (1 beyond), which rounds the peaks and thickens a drum without a hard edge.
// Drive 100 leaves the wave as it is.
int64_t drive_q30(int64_t x, int32_t drive) {
  if (drive <= 100) return x;
  const int64_t u = x * drive / 100;
  if (u > ONE) return ONE;
  if (u < -ONE) return -ONE;
  return (3 * u - mul_q30(mul_q30(u, u), u)) / 2;
}

// Inharmonic square partials of the cymbal, in thousandths of its tone (the ratios of
// a struck metal plate, spread so that no two beat slowly together).
constexpr int64_t CYMBAL_RATIOS[] = {1000, 1483, 1801, 2546, 2631, 3897};

void synthesise_drum(const ScoreSample& sample, std::vector<int64_t>& wave) {
  const int64_t rate = sample.rate;
  const int64_t decay = halving_factor(ms_to_bytes(sample.decay, rate));
  int64_t envelope = ONE;
  uint32_t noise_state = sample.seed;
  if (sample.shape == Shape::KICK) {
    // A falling sine (the pitch drop), its amplitude halving every `decay` ms after a
    // hold of `hold` ms (the body), and a click of noise over the first `click` ms that
    // starts at `click_level` percent of the level and fades out.
    const int64_t sweep = halving_factor(ms_to_bytes(sample.sweep, rate));
    const int64_t hold = ms_to_bytes(sample.hold, rate);
    const int64_t click_bytes = ms_to_bytes(sample.click, rate);
    int64_t bend = ONE;                                    // falls from 1 towards 0
    uint32_t phase = 0;
    for (size_t n = 0; n < wave.size(); ++n) {
      int64_t value = drive_q30(sine_q30(phase), sample.drive);
      if (int64_t(n) < click_bytes) {
        // The click after the drive, which would clip it away: the noise takes its share
        // of the level from the body, so the peak stays where the body has it.
        const int64_t share = ONE * (click_bytes - int64_t(n)) / click_bytes * sample.click_level / 100;
        value = mul_q30(value, ONE - share) + mul_q30(next_noise(noise_state), share);
      }
      wave[n] = mul_q30(value, envelope);
      const int64_t hz_q16 = (int64_t(sample.to) << 16) +
                             mul_q30((int64_t(sample.from - sample.to) << 16), bend);
      phase += static_cast<uint32_t>((hz_q16 << 16) / rate);
      if (int64_t(n) >= hold) envelope = mul_q30(envelope, decay);
      bend = mul_q30(bend, sweep);
    }
  } else if (sample.shape == Shape::SNARE) {
    // A drum-head tone that falls a little in pitch, under noise; the noise keeps
    // its own, longer decay (the snares).
    const int64_t tone_decay = halving_factor(ms_to_bytes(sample.tone_decay, rate));
    const int64_t sweep = halving_factor(ms_to_bytes(sample.sweep, rate));
    const int64_t noise_share = ONE * sample.noise / 100;
    int64_t tone_envelope = ONE;
    int64_t bend = ONE;
    uint32_t phase = 0;
    int64_t previous = 0;
    for (size_t n = 0; n < wave.size(); ++n) {
      const int64_t tone = mul_q30(sine_q30(phase), tone_envelope);
      const int64_t raw = next_noise(noise_state);
      // Half white, half first-difference noise: bright but not thin.
      const int64_t noise = mul_q30((raw + (raw - previous) / 2) / 2, envelope);
      previous = raw;
      wave[n] = drive_q30(mul_q30(noise, noise_share) + mul_q30(tone, ONE - noise_share), sample.drive);
      // The tone starts a third above `tone` and settles on it.
      const int64_t hz_q16 = (int64_t(sample.tone) << 16) + mul_q30(int64_t(sample.tone) << 16, bend) / 4;
      phase += static_cast<uint32_t>((hz_q16 << 16) / rate);
      envelope = mul_q30(envelope, decay);
      tone_envelope = mul_q30(tone_envelope, tone_decay);
      bend = mul_q30(bend, sweep);
    }
  } else if (sample.shape == Shape::CRASH) {
    // Six inharmonic squares and noise, both differenced (a cymbal has no low end),
    // over a fast attack and a long decay.
    uint32_t phases[6] = {0, 0x3F000000u, 0x7A000000u, 0x15000000u, 0xC4000000u, 0x91000000u};
    uint32_t steps[6];
    for (size_t i = 0; i < 6; ++i)
      steps[i] = static_cast<uint32_t>(((int64_t(sample.tone) * CYMBAL_RATIOS[i] / 1000) << 32) / rate);
    const int64_t noise_share = ONE * sample.noise / 100;
    int64_t previous = 0;
    for (size_t n = 0; n < wave.size(); ++n) {
      int64_t metal = 0;
      for (size_t i = 0; i < 6; ++i) {
        metal += phases[i] < 0x80000000u ? ONE / 6 : -ONE / 6;
        phases[i] += steps[i];
      }
      const int64_t raw = mul_q30(next_noise(noise_state), noise_share) + mul_q30(metal, ONE - noise_share);
      wave[n] = drive_q30(mul_q30(raw - previous, envelope), sample.drive);
      previous = raw;
      envelope = mul_q30(envelope, decay);
    }
  } else {
    int64_t previous = 0;
    for (size_t n = 0; n < wave.size(); ++n) {
      const int64_t noise = next_noise(noise_state);
      wave[n] = mul_q30((noise - previous) / 2, envelope);
      previous = noise;
      envelope = mul_q30(envelope, decay);
    }
  }
  const size_t size = wave.size();
  const int32_t fade = std::min<int32_t>(sample.fade, static_cast<int32_t>(size));
  for (int32_t i = 0; i < fade; ++i)
    wave[size - 1 - size_t(i)] = wave[size - 1 - size_t(i)] * i / fade;
}

}  // namespace

void synthesise_sample(ScoreSample& sample) {
  std::vector<int64_t> wave(static_cast<size_t>(sample.bytes), 0);
  if (sample.shape == Shape::KICK || sample.shape == Shape::SNARE || sample.shape == Shape::HAT ||
      sample.shape == Shape::CRASH)
    synthesise_drum(sample, wave);
  else
    synthesise_cycle(sample, wave);
  if (sample.shape == Shape::PULSE) start_at_rising_crossing(wave);

  // Scale to the peak level, rounding half away from zero.
  int64_t peak = 0;
  for (int64_t v : wave) peak = std::max(peak, v < 0 ? -v : v);
  sample.data.assign(wave.size(), 0);
  if (peak == 0) return;
  for (size_t n = 0; n < wave.size(); ++n) {
    const int64_t scaled = wave[n] * sample.level;
    const int64_t rounded = scaled >= 0 ? (2 * scaled + peak) / (2 * peak)
                                        : -((-2 * scaled + peak) / (2 * peak));
    sample.data[n] = static_cast<int8_t>(rounded);
  }
}
