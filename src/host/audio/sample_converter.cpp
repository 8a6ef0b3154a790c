/*
 * Converts a sound piece by piece: Begin picks the path, Convert feeds it, and End or Retract
 * finishes it. Without a resampler each input gives one output at once, so Tail and End add
 * nothing. With one, its outputs gather in resampled_, which Emit rounds, appends and empties.
 */
#include "host/audio/sample_converter.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Rounds before it clamps: 32767.6 becomes 32768 and is held at 32767 instead of wrapping to
// -32768.
std::int16_t Rounded(float level) {
  // The band limit can overshoot a full-scale edge a little.
  return static_cast<std::int16_t>(std::clamp(std::lround(level), -32768L, 32767L));
}

}  // namespace

void SampleConverter::Begin(std::uint32_t source_rate_hz) {
  if (source_rate_hz == device_rate_hz_ || source_rate_hz == 0) {
    resampler_.reset();
  } else if (!resampler_ || resampler_->in_rate_hz() != source_rate_hz) {
    resampler_.emplace(source_rate_hz, device_rate_hz_);
  } else {
    // The kernel table still fits the same rate pair, so only the stream's state is cleared.
    resampler_->Reset();
  }
}

void SampleConverter::Convert(const std::uint8_t* samples, std::size_t count,
                              std::vector<std::int16_t>* out) {
  if (!resampler_ && gain_ == 1.0f) {
    for (std::size_t i = 0; i < count; ++i) {
      out->push_back(SignedLevel(samples[i]));
    }
    return;
  }
  in_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    in_[i] = static_cast<float>(SignedLevel(samples[i])) * gain_;
  }
  if (!resampler_) {
    for (const float level : in_)
      out->push_back(Rounded(level));
    return;
  }
  resampler_->Push(in_.data(), in_.size(), &resampled_);
  Emit(out);
}

void SampleConverter::Tail(std::vector<std::int16_t>* out) {
  if (resampler_) {
    resampler_->Tail(&resampled_);
    Emit(out);
  }
}

void SampleConverter::End(std::vector<std::int16_t>* out) {
  if (resampler_) {
    resampler_->Flush(&resampled_);
    Emit(out);
  }
}

std::size_t SampleConverter::Retract(std::size_t count, std::vector<std::int16_t>* out) {
  // One output per input here: taking back `count` inputs drops as many outputs.
  if (!resampler_)
    return count;
  const std::size_t given_after = resampler_->Retract(count, &resampled_);
  Emit(out);
  return given_after;
}

void SampleConverter::Emit(std::vector<std::int16_t>* out) {
  for (const float level : resampled_)
    out->push_back(Rounded(level));
  // The resampler appends, so anything left here would go out twice.
  resampled_.clear();
}

}  // namespace host
