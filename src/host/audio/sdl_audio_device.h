#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/playback_queue.h"

namespace host {

class SdlDeviceOpener;

// One open SDL audio device: what its thread plays from, and at what rate. The opener's
// thread opens and closes it; the program's thread feeds its queue while it has it; SDL's
// thread for it takes the samples.
struct SdlAudioDevice {
  SDL_AudioDeviceID id = 0;
  std::uint32_t rate_hz = 0;
  int channels = 1;
  std::unique_ptr<PlaybackQueue> queue;
  std::vector<std::int16_t> mono;
  // Set once it can no longer play: SDL has lost it, or it stopped taking samples.
  std::atomic<bool> lost{false};
  SdlDeviceOpener* opener = nullptr;
};

}  // namespace host
