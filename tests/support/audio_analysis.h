#pragma once

// Helpers for tests that check sound: reading a WAV file back, comparing two signals, and
// finding where (to a fraction of a sample) one signal lies inside another.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t LittleEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                    int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
  }
  return value;
}

struct Wav {
  std::uint32_t rate_hz = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::vector<std::uint8_t> data;
};

// A canonical 44-byte-header PCM WAV file, checked field by field; empty when any field is
// not what a reader expects (sizes included, the pad byte of an odd chunk allowed).
inline std::optional<Wav> ParseCanonicalWav(const std::vector<std::uint8_t>& bytes) {
  auto tag = [&](std::size_t at, const char* text) {
    return bytes.size() >= at + 4 && std::string(bytes.begin() + static_cast<long>(at),
                                                 bytes.begin() + static_cast<long>(at) + 4) == text;
  };
  if (bytes.size() < 44 || !tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") ||
      !tag(36, "data")) {
    return std::nullopt;
  }
  Wav wav;
  wav.channels = static_cast<std::uint16_t>(LittleEndianAt(bytes, 22, 2));
  wav.rate_hz = LittleEndianAt(bytes, 24, 4);
  wav.bits = static_cast<std::uint16_t>(LittleEndianAt(bytes, 34, 2));
  const std::uint32_t block = wav.channels * wav.bits / 8u;
  const std::uint32_t data_bytes = LittleEndianAt(bytes, 40, 4);
  const std::uint32_t pad = data_bytes % 2;
  if (LittleEndianAt(bytes, 16, 4) != 16 || LittleEndianAt(bytes, 20, 2) != 1 ||
      LittleEndianAt(bytes, 28, 4) != wav.rate_hz * block ||
      LittleEndianAt(bytes, 32, 2) != block ||
      LittleEndianAt(bytes, 4, 4) != 36 + data_bytes + pad ||
      bytes.size() < 44 + data_bytes + pad) {
    return std::nullopt;
  }
  wav.data.assign(bytes.begin() + 44, bytes.begin() + 44 + data_bytes);
  return wav;
}

// 8-bit unsigned samples as signed levels in [-1, 1).
inline std::vector<double> Levels(const std::vector<std::uint8_t>& samples) {
  std::vector<double> out;
  out.reserve(samples.size());
  for (std::uint8_t s : samples)
    out.push_back((s - 128) / 128.0);
  return out;
}

// Normalised correlation of two equally long signals (1 for the same shape at any gain).
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The band-limited value of `x` at the fractional index `t` (a Hann-windowed sinc).
inline double ValueAt(const std::vector<double>& x, double t) {
  constexpr int kReach = 32;
  const auto centre = static_cast<long>(std::floor(t));
  double sum = 0;
  for (long k = centre - kReach; k <= centre + kReach; ++k) {
    if (k < 0 || k >= static_cast<long>(x.size()))
      continue;
    const double u = t - static_cast<double>(k);
    if (std::abs(u) >= kReach)
      continue;
    const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * u / kReach);
    const double sinc = u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    sum += x[static_cast<std::size_t>(k)] * sinc * window;
  }
  return sum;
}

// `recording` read at the times of `reference`: sample i of the result is the recording at
// start + i * step (step = recording rate / reference rate).
inline std::vector<double> ReadAt(const std::vector<double>& recording, double start, double step,
                                  std::size_t count) {
  std::vector<double> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = ValueAt(recording, start + static_cast<double>(i) * step);
  }
  return out;
}

struct Alignment {
  double start = 0;  // in recording samples
  double correlation = -1;
};

// Where `reference` lies in `recording` within [from, to), refined to a small fraction of a
// recording sample.
inline Alignment Align(const std::vector<double>& reference, const std::vector<double>& recording,
                       double step, double from, double to) {
  Alignment best;
  auto score = [&](double start) {
    return Correlation(reference, ReadAt(recording, start, step, reference.size()));
  };
  for (double s = from; s < to; s += 0.5) {
    if (const double c = score(s); c > best.correlation)
      best = {s, c};
  }
  for (double delta = 0.25; delta > 0.002; delta /= 2) {
    for (double s : {best.start - delta, best.start + delta}) {
      if (const double c = score(s); c > best.correlation)
        best = {s, c};
    }
  }
  return best;
}

}  // namespace testing_support
