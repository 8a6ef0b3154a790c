#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// Where the sound card's output goes: the host's audio device, a WAV file, or nowhere.
// Samples are 8-bit unsigned mono at the rate the card plays them.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // A transfer with the speaker on begins; `rate_hz` is the card's playback rate.
  virtual void BeginSound(std::uint32_t rate_hz) = 0;
  // The card hands over a transfer's samples ahead of their time, as soon as it can read
  // them; a sink plays them at the card's rate.
  virtual void Samples(const std::uint8_t* samples, std::size_t count) = 0;
  // The last `count` samples given will not be played after all (the transfer stopped
  // before them). Never more than were given since BeginSound.
  virtual void Retract(std::size_t count) = 0;
  // The transfer has ended (or was stopped): what came is complete.
  virtual void EndSound() = 0;
};

class SilentSink final : public AudioSink {
 public:
  void BeginSound(std::uint32_t) override {}
  void Samples(const std::uint8_t*, std::size_t) override {}
  void Retract(std::size_t) override {}
  void EndSound() override {}
};

}  // namespace machine
