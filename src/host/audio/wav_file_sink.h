#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/audio_sink.h"

namespace host {

// Writes what the card plays into one WAV file, sound after sound: 8-bit unsigned mono at
// the rate of the first sound (the program's 22222 until one has played). The samples go
// to the file as they come, and the header is made valid again at the end of every sound,
// so a program that is killed leaves a readable file holding every finished sound.
// Samples taken back are cut from the end of the file.
class WavFileSink final : public machine::AudioSink {
 public:
  static constexpr std::uint32_t kDefaultRateHz = 22222;

  // Creates (or empties) the file; nullptr and *error when that fails.
  static std::unique_ptr<WavFileSink> Create(const std::string& path, std::string* error);
  ~WavFileSink() override;
  WavFileSink(const WavFileSink&) = delete;
  WavFileSink& operator=(const WavFileSink&) = delete;

  void BeginSound(std::uint32_t rate_hz) override;
  void Samples(const std::uint8_t* samples, std::size_t count) override;
  void Retract(std::size_t count) override;
  void EndSound() override;

 private:
  explicit WavFileSink(int fd) : fd_(fd) {}
  void WriteHeader();
  // Writes the pad byte that a chunk of odd length needs after `data_end` bytes.
  void WritePad(std::uint32_t data_end);

  int fd_;
  std::uint32_t rate_hz_ = kDefaultRateHz;
  bool rate_fixed_ = false;
  std::uint32_t data_bytes_ = 0;     // what the header announces
  std::uint32_t written_bytes_ = 0;  // including the sound in progress
  std::size_t dropped_bytes_ = 0;    // of the sound in progress, beyond the size limit
  bool failed_ = false;
};

}  // namespace host
