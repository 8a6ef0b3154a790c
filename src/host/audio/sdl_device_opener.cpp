#include "host/audio/sdl_device_opener.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "host/audio/pulse_server.h"
#include "host/audio/sdl_library.h"
#include "host/common/sdl_lock.h"

namespace host {
namespace {

// Asked for when the device does not tell its own rate (SDL's pipewire driver never does):
// the rate of PipeWire's graph and of most devices, so that the resampler here is the only
// one the samples meet.
constexpr int kFallbackRateHz = 48000;
// The device's buffer: how much SDL asks of the queue at a time, and so the latency the
// program asks of the sound server. On PipeWire a cue waits for the graph's next cycle, and
// where nothing else asks for less the program's latency sets the cycle. Through SDL's
// pulseaudio driver the buffer is the stream's target length: pipewire-pulse makes a
// quarter of it the node's latency, but never less than 256 frames at 48 kHz (5.3 ms),
// which 21.3 ms gives. SDL's pipewire driver asks the buffer itself as the node's latency:
// 256 frames at 48 kHz. PulseAudio itself starts a sound as soon, whatever the buffer, but
// asks for more every quarter of it while it plays, and each request wakes the device
// thread: there the buffer is 2048 frames (46 ms at 44.1 kHz), which asks four times in a
// key's clip instead of eight.
constexpr int kDeviceBufferMicros = 21300;
constexpr int kPipeWireBufferMicros = 5400;
constexpr int kPulseAudioBufferMicros = 46400;
// Which server answers is asked anew at every open: a restarted one may be another.
constexpr std::chrono::milliseconds kServerQuestionTimeout{500};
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
// Well past one device buffer: a sample later than the buffer the device is playing cannot
// come without a gap, so the callback gives up and pads with silence.
constexpr std::chrono::milliseconds kStallWait{50};

// SDL's pipewire driver calls back on the thread that also serves the stream's messages
// from the server. Kept waiting there for the next sound, it answers them only once that
// sound's first buffer has gone, and on a busy machine that buffer was lost. Given silence
// at once, the stream keeps a buffer of it queued ahead, and every sound waits one cycle
// more. So the callback waits for a sound this long at most: messages wait no longer, and
// only a sound in the cycle after such a return waits behind a buffer of silence. (That
// stream wakes the process every cycle whatever the callback does.)
constexpr std::chrono::milliseconds kPipeWireIdleWait{100};

// SDL wants buffers of a power of two frames: the one nearest to `micros` at the rate,
// between these (SDL's documentation advises at most 8096 frames).
constexpr std::uint16_t kMinBufferFrames = 64;
constexpr std::uint16_t kMaxBufferFrames = 4096;

std::uint16_t BufferFrames(int rate_hz, int micros) {
  const long wanted = static_cast<long>(rate_hz) * micros / 1'000'000;
  std::uint16_t frames = kMinBufferFrames;
  // The next power of two is nearer once the wanted length passes one and a half times this.
  while (2L * wanted >= 3L * frames && frames < kMaxBufferFrames)
    frames = static_cast<std::uint16_t>(frames * 2);
  return frames;
}

int BufferMicros(std::string_view driver) {
  if (driver == "pipewire")
    return kPipeWireBufferMicros;
  if (driver == "pulseaudio" &&
      AskPulseServer(kServerQuestionTimeout) == PulseServerKind::kPulseAudio) {
    return kPulseAudioBufferMicros;
  }
  return kDeviceBufferMicros;
}

// The rate SDL knows of the output `name` (empty: the default); 0 when it does not tell.
int KnownRate(const SdlLibrary& sdl, const std::string& name) {
  SDL_AudioSpec format{};
  if (name.empty()) {
    char* default_name = nullptr;
    const bool known = sdl.GetDefaultAudioInfo(&default_name, &format, 0) == 0;
    sdl.Free(default_name);
    return known ? format.freq : 0;
  }
  const int count = sdl.GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* listed = sdl.GetAudioDeviceName(i, 0);
    if (listed != nullptr && name == listed && sdl.GetAudioDeviceSpec(i, 0, &format) == 0)
      return format.freq;
  }
  return 0;
}

}  // namespace

SdlDeviceOpener::SdlDeviceOpener(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { Run(); });
}

SdlDeviceOpener::~SdlDeviceOpener() {
  {
    const std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (const auto& device : open_)
    Close(*device);
  if (audio_started_) {
    const std::lock_guard lock(SdlSetUpMutex());
    QuitSdlAudio(*sdl_);
  }
}

std::shared_ptr<SdlAudioDevice> SdlDeviceOpener::Take() {
  const std::lock_guard lock(mutex_);
  if (fresh_)
    return std::move(fresh_);
  if (!wanted_) {
    wanted_ = true;
    wake_.notify_one();
  }
  return nullptr;
}

void SdlDeviceOpener::Lose(SdlAudioDevice& device) {
  {
    const std::lock_guard lock(mutex_);
    // Told once: a device being closed may call back as lost again.
    if (device.lost.exchange(true, std::memory_order_acq_rel))
      return;
    wanted_ = true;
  }
  wake_.notify_one();
}

void SdlDeviceOpener::Run() {
  std::unique_lock lock(mutex_);
  const auto any_lost = [&] {
    return std::any_of(open_.begin(), open_.end(), [](const auto& device) {
      return device->lost.load(std::memory_order_acquire);
    });
  };
  for (;;) {
    wake_.wait(lock, [&] { return quitting_ || wanted_ || any_lost(); });
    if (quitting_)
      return;
    CloseLost(lock);
    // A device still open, in use or not taken yet, answers any asking (and starting SDL's
    // audio afresh would close it).
    if (fresh_ || !open_.empty())
      wanted_ = false;
    if (!wanted_)
      continue;
    if (last_attempt_ &&
        wake_.wait_until(lock, *last_attempt_ + kRetryInterval, [&] { return quitting_; })) {
      return;
    }
    wanted_ = false;
    lock.unlock();
    std::shared_ptr<SdlAudioDevice> device = Open();
    lock.lock();
    last_attempt_ = Clock::now();
    if (device) {
      open_.push_back(device);
      fresh_ = std::move(device);
      // What was asked while it opened is answered by it.
      wanted_ = false;
    }
  }
}

// Closes every device that was lost, with `lock` released meanwhile.
void SdlDeviceOpener::CloseLost(std::unique_lock<std::mutex>& lock) {
  std::vector<std::shared_ptr<SdlAudioDevice>> lost;
  const auto is_lost = [](const auto& device) {
    return device->lost.load(std::memory_order_acquire);
  };
  std::copy_if(open_.begin(), open_.end(), std::back_inserter(lost), is_lost);
  std::erase_if(open_, is_lost);
  if (fresh_ && is_lost(fresh_))
    fresh_.reset();
  if (lost.empty())
    return;
  lock.unlock();
  for (const auto& device : lost)
    Close(*device);
  lock.lock();
}

void SdlDeviceOpener::Close(SdlAudioDevice& device) const {
  // The device's thread may be waiting for a sound inside the callback.
  device.queue->Stop();
  sdl_->CloseAudioDevice(device.id);
}

std::shared_ptr<SdlAudioDevice> SdlDeviceOpener::Open() {
  if (sdl_ == nullptr)
    sdl_ = LoadSdlLibrary();
  if (sdl_ == nullptr)
    return nullptr;
  // Held to the end: opening the device reads the hints that a window may be setting.
  const std::lock_guard lock(SdlSetUpMutex());
  // SDL's audio is started afresh for every attempt after the first: its connection to a
  // sound server that went away never comes back, nor does its list of devices.
  if (audio_started_) {
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    audio_started_ = false;
  }
  if (!StartSdlAudio(*sdl_))
    return nullptr;
  audio_started_ = true;
  // The device's own rate, so that no resampler after this one (a sound server's is often
  // a fast, rough one) touches the samples.
  const int known_rate = KnownRate(*sdl_, name_);
  const std::string_view driver = sdl_->GetCurrentAudioDriver();
  const bool pipewire = driver == "pipewire";
  auto device = std::make_shared<SdlAudioDevice>();
  device->opener = this;
  SDL_AudioSpec want{};
  want.freq = known_rate > 0 ? known_rate : kFallbackRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = BufferFrames(want.freq, BufferMicros(driver));
  want.callback = &SdlDeviceOpener::Callback;
  want.userdata = device.get();
  SDL_AudioSpec have{};
  // Any rate and channel count is taken as it is: the resampler here is better than SDL's,
  // and SDL then only has to convert the sample format, which needs no buffering.
  const SDL_AudioDeviceID id =
      sdl_->OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0)
    return nullptr;
  const auto rate = static_cast<std::size_t>(have.freq);
  device->id = id;
  device->rate_hz = static_cast<std::uint32_t>(have.freq);
  device->channels = std::max<int>(1, have.channels);
  device->mono.resize(have.samples);
  device->queue = std::make_unique<PlaybackQueue>(PlaybackQueue::Limits{
      .rate_hz = rate,
      .prebuffer_frames = std::max<std::size_t>(1, rate * kPrebufferMicros / 1'000'000),
      .prebuffer_step_frames = rate * kPrebufferStepMs / 1000,
      .max_prebuffer_frames = rate * kMaxPrebufferMs / 1000,
      .ramp_frames = rate * kRampMs / 1000,
      .max_frames = rate * kMaxQueuedSeconds,
      .stall_wait = kStallWait,
      .idle_wait = pipewire ? std::optional(kPipeWireIdleWait) : std::nullopt,
  });
  // From here on the callback runs; while nothing plays it waits in the queue. (A paused
  // SDL 2 device would keep its thread writing silence, waking the process hundreds of
  // times a second; a callback that waits lets the whole device thread sleep.)
  sdl_->PauseAudioDevice(id, 0);
  return device;
}

void SdlDeviceOpener::Callback(void* user, std::uint8_t* stream, int length_bytes) {
  auto* device = static_cast<SdlAudioDevice*>(user);
  const auto bytes = static_cast<std::size_t>(length_bytes);
  // SDL goes on calling a device it has lost, with nowhere to play: its thread waits here
  // until the device is closed, instead of waking every buffer.
  if (device->lost.load(std::memory_order_acquire) ||
      device->opener->sdl_->GetAudioDeviceStatus(device->id) == SDL_AUDIO_STOPPED) {
    device->opener->Lose(*device);
    device->queue->WaitUntilStopped();
    std::memset(stream, 0, bytes);
    return;
  }
  const auto channels = static_cast<std::size_t>(device->channels);
  const std::size_t frames = bytes / (sizeof(std::int16_t) * channels);
  if (device->mono.size() < frames)
    device->mono.resize(frames);
  device->queue->Fill(device->mono.data(), frames);
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  for (std::size_t i = 0; i < frames; ++i) {
    std::fill_n(out + i * channels, channels, device->mono[i]);
  }
}

}  // namespace host
