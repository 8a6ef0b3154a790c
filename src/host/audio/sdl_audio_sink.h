#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "host/audio/playback_queue.h"
#include "host/audio/sample_converter.h"
#include "machine/audio_sink.h"

namespace host {

struct SdlLibrary;

// The system's audio device through SDL2. The device is opened by a thread of its own at
// start-up, so the screen does not wait for the sound server, and stays open for the run.
// Sounds that begin before it is open, or when there is no device at all, are silent.
// Every level is scaled by `gain` on its way to the device (the volume).
class SdlAudioSink final : public machine::AudioSink {
 public:
  explicit SdlAudioSink(float gain = 1.0f);
  ~SdlAudioSink() override;
  SdlAudioSink(const SdlAudioSink&) = delete;
  SdlAudioSink& operator=(const SdlAudioSink&) = delete;

  void BeginSound(std::uint32_t rate_hz) override;
  void Samples(const std::uint8_t* samples, std::size_t count) override;
  void Retract(std::size_t count) override;
  void EndSound() override;

 private:
  struct Device;
  const SdlLibrary* sdl_ = nullptr;

  void Open();
  static void Callback(void* user, std::uint8_t* stream, int length_bytes);

  std::unique_ptr<Device> device_;
  float gain_;
  std::atomic<bool> open_{false};
  std::thread opener_;
  // The program's side, used only by the program's thread once open_ is seen.
  std::optional<SampleConverter> converter_;
  std::vector<std::int16_t> converted_;
  bool sounding_ = false;
  // At the end of the queue: the converter's tail after the last samples, which more
  // samples replace.
  std::size_t tail_frames_ = 0;
};

}  // namespace host
