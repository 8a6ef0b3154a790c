#pragma once

// The two typewriter clips, made from a handful of damped resonances and filtered noise.
// Everything is computed from fixed numbers and a seeded generator, so every build ships
// the same bytes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/audio/wav_header.h"

namespace tools {

inline constexpr std::uint32_t kClipRateHz = 22050;

// The played sound starts one byte early, at the top byte of the data length, which is
// 0x00 (full negative) for any clip this short. The strike of both clips is a negative
// lobe that begins right behind it, so that byte sounds as the front edge of the strike
// instead of a separate tick.
inline constexpr double kLeadingByteLevel = -1.0;

// xorshift32: small, fast and the same everywhere.
class Prng {
 public:
  explicit Prng(std::uint32_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// A second-order section (the cookbook forms), run in direct form I.
class Biquad {
 public:
  static Biquad LowPass(double cutoff_hz, double q) { return Make(cutoff_hz, q, Kind::kLow); }
  static Biquad HighPass(double cutoff_hz, double q) { return Make(cutoff_hz, q, Kind::kHigh); }
  static Biquad BandPass(double centre_hz, double q) { return Make(centre_hz, q, Kind::kBand); }

  double Step(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  enum class Kind { kLow, kHigh, kBand };

  static Biquad Make(double f_hz, double q, Kind kind) {
    const double w = 2.0 * std::numbers::pi * f_hz / kClipRateHz;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad f;
    switch (kind) {
      case Kind::kLow:
        f.b0_ = (1.0 - c) / 2.0;
        f.b1_ = 1.0 - c;
        f.b2_ = (1.0 - c) / 2.0;
        break;
      case Kind::kHigh:
        f.b0_ = (1.0 + c) / 2.0;
        f.b1_ = -(1.0 + c);
        f.b2_ = (1.0 + c) / 2.0;
        break;
      case Kind::kBand:
        f.b0_ = alpha;
        f.b1_ = 0.0;
        f.b2_ = -alpha;
        break;
    }
    f.b0_ /= a0;
    f.b1_ /= a0;
    f.b2_ /= a0;
    f.a1_ = -2.0 * c / a0;
    f.a2_ = (1.0 - alpha) / a0;
    return f;
  }

  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// One mode of a struck body: starts at rest, rings at `freq_hz`, dies away with `decay_s`.
struct Mode {
  double freq_hz;
  double amplitude;
  double decay_s;
};

class ClipBuilder {
 public:
  // The length is rounded to an even number of samples: an odd data chunk would need a pad
  // byte, and the program plays every byte up to the end of the file.
  explicit ClipBuilder(double length_s)
      : signal_(2 * static_cast<std::size_t>(std::lround(length_s * kClipRateHz / 2.0)), 0.0) {}

  static double Seconds(std::size_t i) { return static_cast<double>(i) / kClipRateHz; }
  std::size_t size() const { return signal_.size(); }

  void AddModes(double start_s, const std::vector<Mode>& modes, double gain = 1.0) {
    for (std::size_t i = Index(start_s); i < signal_.size(); ++i) {
      const double t = Seconds(i) - start_s;
      for (const Mode& m : modes) {
        signal_[i] += gain * m.amplitude * std::exp(-t / m.decay_s) *
                      std::sin(2.0 * std::numbers::pi * m.freq_hz * t);
      }
    }
  }

  // The contact itself: a negative push that springs back through a heavily damped swing.
  void AddStrike(double start_s, double depth, double swing_hz, double decay_s) {
    for (std::size_t i = Index(start_s); i < signal_.size(); ++i) {
      const double t = Seconds(i) - start_s;
      signal_[i] -=
          depth * std::exp(-t / decay_s) * std::cos(2.0 * std::numbers::pi * swing_hz * t);
    }
  }

  // Band-passed noise under an exponential envelope with a short linear attack.
  void AddNoiseBurst(Prng& prng, double start_s, double amplitude, double centre_hz, double q,
                     double attack_s, double decay_s) {
    Biquad band = Biquad::BandPass(centre_hz, q);
    Biquad band2 = Biquad::BandPass(centre_hz, q);
    const std::size_t end = std::min(signal_.size(), Index(start_s + attack_s + 8.0 * decay_s));
    for (std::size_t i = Index(start_s); i < end; ++i) {
      const double t = Seconds(i) - start_s;
      const double rise = attack_s > 0.0 ? std::min(1.0, t / attack_s) : 1.0;
      const double env = rise * std::exp(-std::max(0.0, t - attack_s) / decay_s);
      signal_[i] += amplitude * env * band2.Step(band.Step(prng.Next()));
    }
  }

  // Low-passed noise between two times, with raised-cosine edges.
  void AddRumble(Prng& prng, double start_s, double end_s, double amplitude, double cutoff_hz) {
    Biquad low = Biquad::LowPass(cutoff_hz, 0.7);
    Biquad low2 = Biquad::LowPass(cutoff_hz, 0.7);
    const double edge_s = 0.02;
    const std::size_t end = std::min(signal_.size(), Index(end_s));
    for (std::size_t i = Index(start_s); i < end; ++i) {
      const double t = Seconds(i);
      const double in = std::clamp((t - start_s) / edge_s, 0.0, 1.0);
      const double out = std::clamp((end_s - t) / edge_s, 0.0, 1.0);
      const double env = 0.5 - 0.5 * std::cos(std::numbers::pi * std::min(in, out));
      signal_[i] += amplitude * env * low2.Step(low.Step(prng.Next()));
    }
  }

  // Keeps the sound inside the band that every resampler on the way passes untouched.
  void LowPassAll(double cutoff_hz) {
    Biquad a = Biquad::LowPass(cutoff_hz, 0.54);
    Biquad b = Biquad::LowPass(cutoff_hz, 1.31);
    for (double& s : signal_) {
      s = b.Step(a.Step(s));
    }
  }

  // Raised-cosine fade that reaches exact silence on the last sample.
  void FadeOut(double fade_s) {
    const std::size_t n = std::min(signal_.size(), Index(fade_s));
    for (std::size_t k = 0; k < n; ++k) {
      const double x = static_cast<double>(k) / static_cast<double>(n - 1);
      signal_[signal_.size() - 1 - k] *= 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    }
  }

  // Scales the loudest sample to `peak` and turns the sound into 8-bit unsigned samples.
  std::vector<std::uint8_t> ToBytes(double peak) const {
    double loudest = 0.0;
    for (double s : signal_) {
      loudest = std::max(loudest, std::abs(s));
    }
    const double gain = loudest > 0.0 ? peak / loudest : 0.0;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(signal_.size());
    for (double s : signal_) {
      const long level = std::lround(128.0 + 127.0 * gain * s);
      bytes.push_back(static_cast<std::uint8_t>(std::clamp(level, 0L, 255L)));
    }
    return bytes;
  }

 private:
  std::size_t Index(double t_s) const {
    return std::min(signal_.size(), static_cast<std::size_t>(std::lround(t_s * kClipRateHz)));
  }

  std::vector<double> signal_;
};

// The type bar hits the platen: a hard contact with the ring of the bar and the frame,
// and the escapement letting the carriage on by one letter a moment later. 40 ms.
inline std::vector<std::uint8_t> SynthesiseKeyClip() {
  Prng prng(0x5C21B0A7u);
  ClipBuilder clip(0.040);
  clip.AddNoiseBurst(prng, 0.0, 1.6, 4200.0, 1.2, 0.0002, 0.0012);
  clip.AddModes(0.0, {{190.0, 0.30, 0.007},
                      {1180.0, 0.34, 0.005},
                      {2430.0, 0.26, 0.0035},
                      {3720.0, 0.18, 0.0025},
                      {5150.0, 0.10, 0.0016}});
  // The escapement: a lighter, higher tick.
  clip.AddNoiseBurst(prng, 0.017, 0.7, 5200.0, 1.5, 0.0002, 0.0008);
  clip.AddModes(0.017, {{2950.0, 0.10, 0.0022}, {4400.0, 0.06, 0.0015}});
  clip.LowPassAll(8500.0);
  // Added after the low-pass so that it starts at full depth behind the leading byte.
  clip.AddStrike(0.0, 0.75, 1400.0, 0.0004);
  clip.FadeOut(0.010);
  return clip.ToBytes(0.85);
}

// The carriage return: the margin bell rings, the lever clacks, the carriage runs back
// over the escapement rack and knocks against the margin stop. 330 ms.
inline std::vector<std::uint8_t> SynthesiseReturnClip() {
  Prng prng(0x0B311D1Eu);
  ClipBuilder clip(0.330);
  // A small hemispherical bell: inharmonic partials, the lowest one split in two, which
  // makes the slow beat of a real bell.
  clip.AddModes(
      0.0,
      {{1760.0, 0.30, 0.160}, {1766.0, 0.18, 0.140}, {4085.0, 0.16, 0.070}, {7050.0, 0.05, 0.030}});
  clip.AddNoiseBurst(prng, 0.0, 0.8, 3800.0, 1.0, 0.0002, 0.0010);

  // The line-space lever.
  const double lever_s = 0.040;
  clip.AddNoiseBurst(prng, lever_s, 1.2, 2600.0, 1.0, 0.0003, 0.0020);
  clip.AddModes(lever_s, {{420.0, 0.20, 0.010}, {910.0, 0.22, 0.008}, {2100.0, 0.12, 0.004}});

  // The carriage gathers speed, runs, and slows as it reaches the stop; each tooth of the
  // rack that passes the pawl gives a tick.
  const double run_start_s = 0.070;
  const double stop_s = 0.268;
  clip.AddRumble(prng, run_start_s, stop_s + 0.010, 0.22, 380.0);
  double t = run_start_s;
  double gap_s = 0.013;
  while (t < stop_s - 0.006) {
    const double loudness = 0.55 + 0.15 * prng.Next();
    clip.AddNoiseBurst(prng, t, loudness, 3300.0 + 500.0 * prng.Next(), 1.4, 0.0002, 0.0007);
    clip.AddModes(t, {{2750.0, 0.035, 0.0018}});
    const double progress = (t - run_start_s) / (stop_s - run_start_s);
    gap_s = progress < 0.35 ? std::max(0.0055, gap_s * 0.80) : gap_s * 1.04;
    t += gap_s * (1.0 + 0.06 * prng.Next());
  }

  // The margin stop.
  clip.AddNoiseBurst(prng, stop_s, 1.4, 1800.0, 0.9, 0.0003, 0.0025);
  clip.AddModes(stop_s, {{135.0, 0.45, 0.018}, {610.0, 0.30, 0.009}, {1530.0, 0.16, 0.005}});

  clip.LowPassAll(8500.0);
  clip.AddStrike(0.0, 0.55, 1700.0, 0.0004);
  clip.FadeOut(0.030);
  return clip.ToBytes(0.85);
}

// A canonical WAV file: the header, the samples, and a pad byte when their count is odd.
inline std::vector<std::uint8_t> WavFile(const std::vector<std::uint8_t>& samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size());
  const std::uint32_t pad = data_bytes % 2;
  const host::WavHeader header = host::MonoWavHeader(kClipRateHz, data_bytes);
  std::vector<std::uint8_t> out;
  out.reserve(header.size() + data_bytes + pad);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), samples.begin(), samples.end());
  if (pad != 0) {
    out.push_back(0);
  }
  return out;
}

}  // namespace tools
