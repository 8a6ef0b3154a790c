#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/audio/resampler.h"

namespace host {

// Turns the card's 8-bit unsigned samples into signed 16-bit samples at the device's
// rate, scaled by `gain` (the volume: 1 leaves the levels as they are). Equal rates pass
// straight through; others go through the band-limited resampler, whose tail (the outputs
// that wait for input still to come) comes out at the end of the sound.
class SampleConverter {
 public:
  explicit SampleConverter(std::uint32_t device_rate_hz, float gain = 1.0f)
      : device_rate_hz_(device_rate_hz), gain_(gain) {}

  // A new sound: nothing of an earlier one is carried over.
  void Begin(std::uint32_t source_rate_hz);
  void Convert(const std::uint8_t* samples, std::size_t count, std::vector<std::int16_t>* out);
  // What End would append now, while the sound may still go on; a caller that hands it on
  // takes it back before the next samples.
  void Tail(std::vector<std::int16_t>* out);
  void End(std::vector<std::int16_t>* out);
  // The last `count` samples given are taken back and the sound ends before them: returns
  // how many converted samples already given lie at or after the cut (the caller drops
  // them), and appends what is still due before it. Starts over, as End does.
  std::size_t Retract(std::size_t count, std::vector<std::int16_t>* out);

 private:
  void Emit(std::vector<std::int16_t>* out);

  std::uint32_t device_rate_hz_;
  float gain_;
  std::optional<Resampler> resampler_;
  std::vector<float> in_;
  std::vector<float> resampled_;
};

// The card's byte as a signed 16-bit level: 0x80 is silence.
constexpr std::int16_t SignedLevel(std::uint8_t sample) {
  return static_cast<std::int16_t>((sample - 0x80) * 256);
}

}  // namespace host
