#pragma once

// What a sound server's monitor recorded of one cue, held against the clip the card played:
// heard at all, whole, in the clip's shape and level, with nothing added before, inside or
// after it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_analysis.h"

namespace testing_support {

inline constexpr double kCardRateHz = 22222;   // 1,000,000 / 45
inline constexpr double kSilentLevel = 0.004;  // one step of an 8-bit sample is 0.0078
inline constexpr double kOnsetLevel = 0.1;

// What the card plays of a clip file: from byte 43 to the end.
inline std::vector<double> PlayedClip(const std::string& path) {
  const auto bytes = ReadBytes(path);
  if (bytes.size() < 44)
    return {};
  return Levels(std::vector<std::uint8_t>(bytes.begin() + 43, bytes.end()));
}

inline double PeakLevel(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = from; i < to && i < x.size(); ++i)
    peak = std::max(peak, std::abs(x[i]));
  return peak;
}

struct CueCheck {
  bool heard = false;
  std::size_t onset = 0;  // the first loud sample, in recording samples
  double start = 0;       // where the clip's first sample lies
  std::size_t end = 0;    // just after its last
  double correlation = 0;
  double gain = 0;              // the recording's level over the clip's
  double tail_correlation = 0;  // of the clip's last sounding stretch alone
  double before = 0;            // the peak level from the search's start to 1 ms before
  double after = 0;             // the peak level in the 30 ms after the clip (from 1 ms on)
  // The largest difference between the recording and the clip at the recording's level,
  // over the clip: a spike or a gap inside it.
  double residual = 0;
};

// Looks for the clip beginning in recording samples [from, to) (the next key's cue begins
// after `to`), at `expected_gain` of its level.
inline CueCheck CheckCue(const std::vector<double>& recording, double rate_hz,
                         const std::vector<double>& clip, std::size_t from,
                         std::size_t to = std::numeric_limits<std::size_t>::max(),
                         double expected_gain = 1.0) {
  CueCheck check;
  const std::size_t end = std::min(to, recording.size());
  std::size_t onset = from;
  while (onset < end && std::abs(recording[onset]) < kOnsetLevel * expected_gain)
    ++onset;
  if (onset >= end || clip.empty())
    return check;
  check.heard = true;
  check.onset = onset;
  const double step = rate_hz / kCardRateHz;
  const auto where = Align(clip, recording, step, static_cast<double>(onset) - 8.0,
                           static_cast<double>(onset) + 4.0);
  check.start = where.start;
  check.correlation = where.correlation;
  const auto heard = ReadAt(recording, where.start, step, clip.size());
  double product = 0, energy = 0;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    product += heard[i] * clip[i];
    energy += clip[i] * clip[i];
  }
  check.gain = energy > 0 ? product / energy : 0;
  for (std::size_t i = 0; i < clip.size(); ++i)
    check.residual = std::max(check.residual, std::abs(heard[i] - check.gain * clip[i]));
  constexpr std::size_t kTail = 200;
  std::size_t last = clip.size();
  while (last > kTail && clip[last - 1] == 0.0)
    --last;
  if (last >= kTail) {
    const double tail_start = where.start + step * static_cast<double>(last - kTail);
    check.tail_correlation =
        Correlation(std::vector<double>(clip.begin() + static_cast<long>(last - kTail),
                                        clip.begin() + static_cast<long>(last)),
                    ReadAt(recording, tail_start, step, kTail));
  }
  const auto ms = static_cast<std::size_t>(rate_hz / 1000);
  const auto start = static_cast<std::size_t>(std::max(0.0, where.start));
  check.end = static_cast<std::size_t>(where.start + step * static_cast<double>(clip.size()));
  check.before = start > from + ms ? PeakLevel(recording, from, start - ms) : 0;
  check.after = PeakLevel(recording, check.end + ms, check.end + 30 * ms);
  return check;
}

// The level of a spike or a gap the recording may show inside a clip. The key clip steps
// from silence to full scale at its first sample, which any band-limited resampler rings
// at by about 0.05 (and the 16-bit limit clips); a stale buffer or a gap of missing
// samples is many times this.
inline constexpr double kResidualLimit = 0.1;

inline bool Faithful(const CueCheck& c, double expected_gain = 1.0) {
  return c.heard && c.correlation >= 0.999 && std::abs(c.gain - expected_gain) <= 0.02 &&
         c.tail_correlation >= 0.99 && c.before < kSilentLevel && c.after < kSilentLevel &&
         c.residual < kResidualLimit * std::max(expected_gain, 0.25);
}

inline std::string Describe(const CueCheck& c) {
  if (!c.heard)
    return "not heard";
  std::ostringstream out;
  out << "correlation " << c.correlation << ", gain " << c.gain << ", tail " << c.tail_correlation
      << ", before " << c.before << ", after " << c.after << ", residual " << c.residual;
  return out.str();
}

}  // namespace testing_support
