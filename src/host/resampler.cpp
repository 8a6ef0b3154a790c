#include "host/resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace host {
namespace {

// Zero crossings of the sinc on each side, and the Kaiser window's shape: together they
// keep the stop band below -80 dB, far under what 8-bit samples carry.
constexpr int kZeroCrossings = 12;
constexpr double kKaiserBeta = 6.5;
// The pass band ends a little below the lower Nyquist frequency, leaving the transition
// band above it.
constexpr double kPassFraction = 0.94;
constexpr int kTableSteps = 512;  // per zero crossing
constexpr std::size_t kTableSize = kZeroCrossings * kTableSteps + 2;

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
      out_rate_hz_(out_rate_hz),
      step_(static_cast<double>(in_rate_hz) / out_rate_hz),
      cutoff_(0.5 * kPassFraction * std::min(1.0, static_cast<double>(out_rate_hz) / in_rate_hz)),
      half_width_(kZeroCrossings / (2.0 * cutoff_)) {
  KernelTable();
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

void Resampler::Produce(std::vector<float>* out, double end_time) {
  const double gain = 2.0 * cutoff_;
  for (;;) {
    const double t = static_cast<double>(output_count_) * step_;
    if (t >= end_time)
      break;
    const auto first = static_cast<std::int64_t>(std::ceil(t - half_width_));
    const auto last = static_cast<std::int64_t>(std::floor(t + half_width_));
    double sum = 0.0;
    for (std::int64_t k = std::max<std::int64_t>(first, 0); k <= last && k < input_count_; ++k) {
      sum += history_[static_cast<std::size_t>(k - history_start_)] *
             Kernel((t - static_cast<double>(k)) * gain);
    }
    out->push_back(static_cast<float>(sum * gain));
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
