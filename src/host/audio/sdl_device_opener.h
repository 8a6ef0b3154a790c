#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/sdl_audio_device.h"

namespace host {

struct SdlLibrary;

// Opens the audio device on a thread of its own: at once when it is made, and again when
// the device in use is lost, or when the program asks for one that is not there. Attempts
// are at least kRetryInterval apart; between them, and while nothing is asked, the thread
// sleeps without a time limit. Nothing of it ever waits for the thread but the destructor.
class SdlDeviceOpener {
 public:
  static constexpr std::chrono::seconds kRetryInterval{1};

  // `name`: the output as SDL lists it; empty for the system's default.
  explicit SdlDeviceOpener(std::string name);
  ~SdlDeviceOpener();
  SdlDeviceOpener(const SdlDeviceOpener&) = delete;
  SdlDeviceOpener& operator=(const SdlDeviceOpener&) = delete;

  // A device opened and not taken yet, or nullptr; with none on its way, asks for one.
  std::shared_ptr<SdlAudioDevice> Take();
  // The device can no longer play: it is closed, and another asked for. Any thread.
  void Lose(SdlAudioDevice& device);

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  std::shared_ptr<SdlAudioDevice> Open();
  void CloseLost(std::unique_lock<std::mutex>& lock);
  void Close(SdlAudioDevice& device) const;
  static void Callback(void* user, std::uint8_t* stream, int length_bytes);

  const std::string name_;
  // The opener's thread only (and the destructor, once it has ended).
  const SdlLibrary* sdl_ = nullptr;
  bool audio_started_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = true;  // the first device is opened at once
  bool quitting_ = false;
  std::optional<Clock::time_point> last_attempt_;
  std::vector<std::shared_ptr<SdlAudioDevice>> open_;  // every device SDL has open
  std::shared_ptr<SdlAudioDevice> fresh_;              // opened, not taken yet
  std::thread thread_;
};

}  // namespace host
