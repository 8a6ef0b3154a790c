#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/sample_converter.h"
#include "machine/audio_sink.h"

namespace host {

struct SdlAudioDevice;
class SdlDeviceOpener;

// The system's audio device through SDL2. A thread of its own opens the device, so neither
// the screen nor a key waits for the sound server. A device that is lost (the server went
// away, or the named device did) or was never there is asked for again at a later sound, at
// most about once a second, and opened on that thread while the program goes on; sounds
// until it is there are silent. Every level is scaled by `gain` on its way to the device
// (the volume).
class SdlAudioSink final : public machine::AudioSink {
 public:
  // `device`: the name of the output, as SDL lists it; empty for the system's default.
  explicit SdlAudioSink(float gain = 1.0f, std::string device = {});
  ~SdlAudioSink() override;
  SdlAudioSink(const SdlAudioSink&) = delete;
  SdlAudioSink& operator=(const SdlAudioSink&) = delete;

  void BeginSound(std::uint32_t rate_hz) override;
  void Samples(const std::uint8_t* samples, std::size_t count) override;
  void Retract(std::size_t count) override;
  void EndSound() override;

 private:
  float gain_;
  std::unique_ptr<SdlDeviceOpener> opener_;
  // The program's side, used only by the program's thread: the device it plays to, while
  // it has one.
  std::shared_ptr<SdlAudioDevice> device_;
  std::optional<SampleConverter> converter_;
  std::vector<std::int16_t> converted_;
  bool sounding_ = false;
  // At the end of the queue: the converter's tail after the last samples, which more
  // samples replace.
  std::size_t tail_frames_ = 0;
};

}  // namespace host
