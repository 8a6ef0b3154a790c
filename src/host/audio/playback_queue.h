#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace host {

// Hands the converted samples from the program's thread to the audio device's thread.
//
// The device thread asks for fixed-size buffers. While nothing plays it waits here without
// waking up at all; when a sound begins it waits until the start-up amount has come (or the
// whole sound, if shorter), so that samples that come as real time passes stay ahead of
// the device for the rest of the sound. When the device has run dry all the same (it has played
// more time than it was given samples), later sounds start with more in hand, up to a limit. After
// a sound it eases from the last level back to silence, so a sound that stops off-centre does not
// end in a click.
class PlaybackQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t rate_hz;
    std::size_t prebuffer_frames;       // at first
    std::size_t prebuffer_step_frames;  // added after each sound that ran dry
    std::size_t max_prebuffer_frames;
    std::size_t ramp_frames;
    std::size_t max_frames;                // more is dropped: the device has stopped taking samples
    std::chrono::milliseconds stall_wait;  // how long a late sample is waited for
    Clock::time_point (*now)() = &Clock::now;
    // While nothing plays, how long Fill waits for a sound before it gives silence; when
    // empty, as long as it takes.
    std::optional<std::chrono::milliseconds> idle_wait = std::nullopt;
  };

  explicit PlaybackQueue(const Limits& limits)
      : limits_(limits), prebuffer_frames_(limits.prebuffer_frames), device_seen_(limits.now()) {}

  // What a sound waits for before the device takes it.
  std::size_t prebuffer_frames() const;

  // The program's side.
  void BeginSound();
  void Push(const std::int16_t* frames, std::size_t count);
  // Drops up to the last `count` frames pushed, of those the device has not taken yet.
  void Retract(std::size_t count);
  void EndSound();

  // True when samples have waited `threshold` without the device coming for them: a device
  // that has stopped playing, as a sound server that went away leaves it.
  bool Stalled(std::chrono::milliseconds threshold) const;

  // The device's side: fills `count` frames. False (and silence) once Stop() was called.
  bool Fill(std::int16_t* out, std::size_t count);
  // Waits until Stop() is called: where a device that can no longer play parks its thread.
  void WaitUntilStopped();
  // Releases a waiting Fill for good.
  void Stop();

 private:
  void NoteDelivery(std::size_t count);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::int16_t> pending_;
  bool sound_open_ = false;  // between BeginSound and EndSound
  bool playing_ = false;     // the device is being fed (the start-up wait is over)
  bool stopped_ = false;
  std::int16_t last_level_ = 0;
  std::size_t ramp_done_ = 0;
  std::size_t prebuffer_frames_;
  // Since the device began on the current sound: when, and how many frames it was given.
  Clock::time_point started_;
  std::size_t handed_frames_ = 0;
  // When the device last came for samples (inside Fill it is there), and when the oldest
  // samples it has still to take came.
  bool in_fill_ = false;
  Clock::time_point device_seen_;
  Clock::time_point pending_since_;
};

}  // namespace host
