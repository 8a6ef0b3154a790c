#include "host/audio/sdl_audio_sink.h"

#include "host/audio/sdl_library.h"
#include "host/common/sdl_lock.h"

#include <algorithm>
#include <chrono>

namespace host {
namespace {

// Asked for when the default device does not tell its own rate: the rate the program's
// card plays (1,000,000 / 45).
constexpr int kFallbackRateHz = 22222;
// The device's buffer. Each one costs a round trip to the sound server, so it is not small;
// it does not hold up the start of a sound, because the card hands over a clip's samples
// the moment it starts the transfer and the device, waiting for them, takes its first
// buffer at once. What it costs is the silence after a sound in its last buffer, which a
// cue that follows at once must wait out: so about as long as the key clip.
constexpr int kDeviceBufferMicros = 47000;
// What a sound waits for before the device takes it: next to nothing, since what comes at
// once is usually the whole clip.
constexpr int kPrebufferMicros = 1000;
// After a sound that ran dry (a busy machine, or a card that could not read ahead), later
// ones start with more in hand.
constexpr int kPrebufferStepMs = 2;
constexpr int kMaxPrebufferMs = 30;
// A sound that stops off-centre eases back to silence over this long instead of stepping
// there, which would click; a fade this short is heard as the sound's own end.
constexpr int kRampMs = 3;
// Twice the card's read-ahead (two seconds), so that a new step of it always fits behind
// what the device has still to play; a queue this full means the device stopped taking
// samples. Even at 48 kHz that is only 375 KiB.
constexpr int kMaxQueuedSeconds = 4;
// About one device buffer (kDeviceBufferMicros): a sample later than the buffer the device
// is playing cannot come without a gap, so the callback gives up and pads with silence.
constexpr std::chrono::milliseconds kStallWait{50};

// SDL wants buffers of a power of two frames: the largest that kDeviceBufferMicros holds,
// between these. The smallest is only where the search starts, since every device rate
// wants hundreds of frames (8 kHz: 256). The largest binds only from 176.4 kHz on, where
// the next power of two, 8192, would pass the largest buffer SDL's documentation advises
// (8096 frames).
constexpr std::uint16_t kMinBufferFrames = 16;
constexpr std::uint16_t kMaxBufferFrames = 4096;

std::uint16_t BufferFrames(int rate_hz) {
  const long wanted = static_cast<long>(rate_hz) * kDeviceBufferMicros / 1'000'000;
  std::uint16_t frames = kMinBufferFrames;
  while (2L * frames <= wanted && frames < kMaxBufferFrames)
    frames = static_cast<std::uint16_t>(frames * 2);
  return frames;
}

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// The window may still use SDL; the last one out lets SDL free what it keeps for the run.
// Called with SdlSetUpMutex held.
void QuitAudio(const SdlLibrary& sdl) {
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0)
    sdl.Quit();
}

}  // namespace

struct SdlAudioSink::Device {
  SDL_AudioDeviceID id = 0;
  std::uint32_t rate_hz = 0;
  int channels = 1;
  std::unique_ptr<PlaybackQueue> queue;
  std::vector<std::int16_t> mono;
};

SdlAudioSink::SdlAudioSink(float gain) : device_(std::make_unique<Device>()), gain_(gain) {
  opener_ = std::thread([this] { Open(); });
}

SdlAudioSink::~SdlAudioSink() {
  if (opener_.joinable())
    opener_.join();
  if (device_->id != 0) {
    // The device thread may be waiting for a sound inside the callback.
    device_->queue->Stop();
    sdl_->CloseAudioDevice(device_->id);
    const std::lock_guard lock(SdlSetUpMutex());
    QuitAudio(*sdl_);
  }
}

void SdlAudioSink::Open() {
  sdl_ = LoadSdlLibrary();
  if (sdl_ == nullptr)
    return;
  // Held to the end: opening the device reads the hints that a window may be setting.
  const std::lock_guard lock(SdlSetUpMutex());
  // SDL must leave the program's signals alone, and nothing it reports may reach the
  // terminal.
  sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl_->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Scribomata");
  sdl_->SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Typewriter");
  sdl_->LogSetOutputFunction(DiscardLog, nullptr);
  if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    QuitAudio(*sdl_);
    return;
  }
  // The device's own rate, so that no resampler after this one (a sound server's is often
  // a fast, rough one) touches the samples.
  SDL_AudioSpec default_format{};
  char* default_name = nullptr;
  const bool known = sdl_->GetDefaultAudioInfo(&default_name, &default_format, 0) == 0;
  sdl_->Free(default_name);
  SDL_AudioSpec want{};
  want.freq = known && default_format.freq > 0 ? default_format.freq : kFallbackRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = BufferFrames(want.freq);
  want.callback = &SdlAudioSink::Callback;
  want.userdata = device_.get();
  SDL_AudioSpec have{};
  // Any rate and channel count is taken as it is: the resampler here is better than SDL's,
  // and SDL then only has to convert the sample format, which needs no buffering.
  const SDL_AudioDeviceID id = sdl_->OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0) {
    QuitAudio(*sdl_);
    return;
  }
  const auto rate = static_cast<std::size_t>(have.freq);
  device_->id = id;
  device_->rate_hz = static_cast<std::uint32_t>(have.freq);
  device_->channels = std::max<int>(1, have.channels);
  device_->mono.resize(have.samples);
  device_->queue = std::make_unique<PlaybackQueue>(PlaybackQueue::Limits{
      .rate_hz = rate,
      .prebuffer_frames = std::max<std::size_t>(1, rate * kPrebufferMicros / 1'000'000),
      .prebuffer_step_frames = rate * kPrebufferStepMs / 1000,
      .max_prebuffer_frames = rate * kMaxPrebufferMs / 1000,
      .ramp_frames = rate * kRampMs / 1000,
      .max_frames = rate * kMaxQueuedSeconds,
      .stall_wait = kStallWait,
  });
  // From here on the callback runs; while nothing plays it waits in the queue. (A paused
  // SDL 2 device would keep its thread writing silence, waking the process hundreds of
  // times a second; a callback that waits lets the whole device thread sleep.)
  sdl_->PauseAudioDevice(id, 0);
  open_.store(true, std::memory_order_release);
}

void SdlAudioSink::Callback(void* user, std::uint8_t* stream, int length_bytes) {
  auto* device = static_cast<Device*>(user);
  const auto channels = static_cast<std::size_t>(device->channels);
  const std::size_t frames = static_cast<std::size_t>(length_bytes) / (2 * channels);
  if (device->mono.size() < frames)
    device->mono.resize(frames);
  device->queue->Fill(device->mono.data(), frames);
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  for (std::size_t i = 0; i < frames; ++i) {
    std::fill_n(out + i * channels, channels, device->mono[i]);
  }
}

void SdlAudioSink::BeginSound(std::uint32_t rate_hz) {
  sounding_ = open_.load(std::memory_order_acquire);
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
