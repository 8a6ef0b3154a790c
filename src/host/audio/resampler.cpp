#include "host/audio/resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace host {
namespace {

// Zero crossings of the sinc on each side, and the Kaiser window's shape: together they
// keep images about 69 dB down at worst, next to the pass band's edge. Measured on tones at
// the card's 22,222 Hz: an 8.5 kHz tone leaves its image (13.7 kHz) 72 dB down, tones
// below 3 kHz more than 83 dB. That is far under the noise of 8-bit samples (48 dB down).
constexpr int kZeroCrossings = 12;
constexpr double kKaiserBeta = 6.5;
// The pass band ends a little below the lower Nyquist frequency, leaving the transition
// band above it.
constexpr double kPassFraction = 0.94;
constexpr int kTableSteps = 512;  // per zero crossing
constexpr std::size_t kTableSize = kZeroCrossings * kTableSteps + 2;
// Fractional positions tabled per rate pair; an output blends the two nearest.
constexpr int kPhases = 256;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17)
      break;
  }
  return sum;
}

// sinc(u) * window(u / kZeroCrossings) for u in zero crossings, 0 <= u <= kZeroCrossings.
const std::array<float, kTableSize>& KernelTable() {
  static const std::array<float, kTableSize> table = [] {
    std::array<float, kTableSize> t{};
    const double norm = BesselI0(kKaiserBeta);
    for (std::size_t i = 0; i < kTableSize; ++i) {
      const double u = static_cast<double>(i) / kTableSteps;
      const double r = u / kZeroCrossings;
      const double window = r < 1.0 ? BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / norm : 0.0;
      const double x = std::numbers::pi * u;
      const double sinc = i == 0 ? 1.0 : std::sin(x) / x;
      t[i] = static_cast<float>(sinc * window);
    }
    return t;
  }();
  return table;
}

float Kernel(double u) {
  const double a = std::abs(u) * kTableSteps;
  const auto i = static_cast<std::size_t>(a);
  if (i + 1 >= kTableSize)
    return 0.0f;
  const auto& table = KernelTable();
  const float frac = static_cast<float>(a - static_cast<double>(i));
  return table[i] + frac * (table[i + 1] - table[i]);
}

}  // namespace

Resampler::Resampler(std::uint32_t in_rate_hz, std::uint32_t out_rate_hz)
    : in_rate_hz_(in_rate_hz),
      step_(static_cast<double>(in_rate_hz) / out_rate_hz),
      cutoff_(0.5 * kPassFraction * std::min(1.0, static_cast<double>(out_rate_hz) / in_rate_hz)),
      half_width_(kZeroCrossings / (2.0 * cutoff_)) {
  KernelTable();
  const double gain = 2.0 * cutoff_;
  const int reach = static_cast<int>(std::ceil(half_width_));
  taps_ = 2 * reach;
  phases_.resize(static_cast<std::size_t>(kPhases + 1) * static_cast<std::size_t>(taps_));
  for (int p = 0; p <= kPhases; ++p) {
    const double f = static_cast<double>(p) / kPhases;
    for (int j = 0; j < taps_; ++j) {
      const double m = j - reach + 1;  // input floor(t) + m
      phases_[(static_cast<std::size_t>(p) * static_cast<std::size_t>(taps_)) +
              static_cast<std::size_t>(j)] =
          std::abs(f - m) <= half_width_ ? Kernel((f - m) * gain) * static_cast<float>(gain) : 0.0f;
    }
  }
  Reset();
}

void Resampler::Reset() {
  history_.clear();
  history_start_ = 0;
  input_count_ = 0;
  output_count_ = 0;
}

void Resampler::Push(const float* in, std::size_t count, std::vector<float>* out) {
  history_.insert(history_.end(), in, in + count);
  input_count_ += static_cast<std::int64_t>(count);
  // An output needs every input up to its time plus the kernel's reach.
  Produce(out, static_cast<double>(input_count_) - half_width_ - 1.0);
}

void Resampler::Flush(std::vector<float>* out) {
  const std::int64_t real_inputs = input_count_;
  const auto padding = static_cast<std::size_t>(std::ceil(half_width_)) + 2;
  history_.insert(history_.end(), padding, 0.0f);
  input_count_ += static_cast<std::int64_t>(padding);
  Produce(out, static_cast<double>(real_inputs));
  Reset();
}

void Resampler::Tail(std::vector<float>* out) {
  std::vector<float> history = history_;
  const std::int64_t history_start = history_start_;
  const std::int64_t input_count = input_count_;
  const std::int64_t output_count = output_count_;
  Flush(out);
  history_ = std::move(history);
  history_start_ = history_start;
  input_count_ = input_count;
  output_count_ = output_count;
}

std::size_t Resampler::Retract(std::size_t count, std::vector<float>* out) {
  const std::int64_t end =
      input_count_ - std::min<std::int64_t>(static_cast<std::int64_t>(count), input_count_);
  // The first output at or after the new end, by the same arithmetic as Produce.
  auto first_after = static_cast<std::int64_t>(std::ceil(static_cast<double>(end) / step_));
  while (first_after > 0 &&
         static_cast<double>(first_after - 1) * step_ >= static_cast<double>(end))
    --first_after;
  while (static_cast<double>(first_after) * step_ < static_cast<double>(end))
    ++first_after;
  if (output_count_ > first_after) {
    const auto given_after = static_cast<std::size_t>(output_count_ - first_after);
    Reset();
    return given_after;
  }
  // Every output given so far lies before the end, so the history still reaches back to
  // what the outputs due before it need.
  history_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, end - history_start_)));
  input_count_ = end;
  Flush(out);
  return 0;
}

void Resampler::Produce(std::vector<float>* out, double end_time) {
  const int reach = taps_ / 2;
  for (;;) {
    const double t = static_cast<double>(output_count_) * step_;
    if (t >= end_time)
      break;
    const double whole = std::floor(t);
    const double position = (t - whole) * kPhases;
    const auto phase = std::min(static_cast<int>(position), kPhases - 1);
    const auto blend = static_cast<float>(position - phase);
    const float* low = &phases_[static_cast<std::size_t>(phase) * static_cast<std::size_t>(taps_)];
    const float* high = low + taps_;
    // Inputs before the first or beyond what has come count as silence.
    const auto first = static_cast<std::int64_t>(whole) - reach + 1;
    const auto begin = static_cast<int>(std::max<std::int64_t>(0, history_start_ - first));
    const auto end = static_cast<int>(
        std::clamp<std::int64_t>(input_count_ - first, begin, static_cast<std::int64_t>(taps_)));
    const float* x = history_.data() + (first + begin - history_start_);
    // The two nearest phases are applied apart and their results blended: the blend of
    // their taps, without building the blended row first.
    float sum_low = 0.0f;
    float sum_high = 0.0f;
    for (int j = begin; j < end; ++j) {
      const float input = x[j - begin];
      sum_low += input * low[j];
      sum_high += input * high[j];
    }
    const float sum = sum_low + blend * (sum_high - sum_low);
    out->push_back(sum);
    ++output_count_;
  }
  // Drop the input that no later output reaches.
  const double next_t = static_cast<double>(output_count_) * step_;
  const auto keep_from =
      std::max<std::int64_t>(history_start_, static_cast<std::int64_t>(next_t - half_width_) - 1);
  if (keep_from > history_start_) {
    history_.erase(history_.begin(), history_.begin() + (keep_from - history_start_));
    history_start_ = keep_from;
  }
}

}  // namespace host
