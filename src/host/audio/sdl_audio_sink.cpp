#include "host/audio/sdl_audio_sink.h"

#include <chrono>

#include "host/audio/sdl_device_opener.h"

namespace host {
namespace {

// Samples that have waited this long for the device have met one that stopped playing
// (SDL's pipewire driver does not tell when its server went away). A device that plays
// comes for more every buffer, a few milliseconds, however long the sound.
constexpr std::chrono::milliseconds kLostAfter{300};

}  // namespace

SdlAudioSink::SdlAudioSink(float gain, std::string device)
    : gain_(gain), opener_(std::make_unique<SdlDeviceOpener>(std::move(device))) {}

SdlAudioSink::~SdlAudioSink() = default;

void SdlAudioSink::BeginSound(std::uint32_t rate_hz) {
  if (device_ &&
      (device_->lost.load(std::memory_order_acquire) || device_->queue->Stalled(kLostAfter))) {
    opener_->Lose(*device_);
    device_.reset();
  }
  if (!device_) {
    device_ = opener_->Take();
    // Each device has a rate of its own.
    converter_.reset();
  }
  sounding_ = device_ != nullptr;
  if (!sounding_)
    return;
  if (!converter_)
    converter_.emplace(device_->rate_hz, gain_);
  converter_->Begin(rate_hz);
  tail_frames_ = 0;
}

// The card hands over what it can read of a transfer at once, usually the whole clip, and
// more only when a long transfer has played for a while. So each delivery goes to the
// device as complete, with the converter's tail: the device plays it out to the end
// without waiting for the card's real time, and if more comes before the device has
// reached the tail, the tail makes way for the samples that follow.
void SdlAudioSink::Samples(const std::uint8_t* samples, std::size_t count) {
  if (!sounding_)
    return;
  PlaybackQueue& queue = *device_->queue;
  queue.BeginSound();
  queue.Retract(tail_frames_);
  converted_.clear();
  converter_->Convert(samples, count, &converted_);
  const std::size_t firm = converted_.size();
  converter_->Tail(&converted_);
  tail_frames_ = converted_.size() - firm;
  queue.Push(converted_.data(), converted_.size());
  queue.EndSound();
}

// Only a transfer cut short takes samples back: what the device has not taken yet of them
// is dropped, and the sound ends where the transfer stopped.
void SdlAudioSink::Retract(std::size_t count) {
  if (!sounding_)
    return;
  PlaybackQueue& queue = *device_->queue;
  queue.Retract(tail_frames_);
  tail_frames_ = 0;
  converted_.clear();
  queue.Retract(converter_->Retract(count, &converted_));
  queue.Push(converted_.data(), converted_.size());
}

// The last delivery went out with its tail, so nothing is left to add.
void SdlAudioSink::EndSound() {
  sounding_ = false;
}

}  // namespace host
