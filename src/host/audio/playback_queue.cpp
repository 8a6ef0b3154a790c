#include "host/audio/playback_queue.h"

#include <algorithm>

namespace host {

std::size_t PlaybackQueue::prebuffer_frames() const {
  std::lock_guard lock(mutex_);
  return prebuffer_frames_;
}

void PlaybackQueue::BeginSound() {
  std::lock_guard lock(mutex_);
  sound_open_ = true;
}

void PlaybackQueue::Push(const std::int16_t* frames, std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    const std::size_t room =
        limits_.max_frames > pending_.size() ? limits_.max_frames - pending_.size() : 0;
    if (pending_.empty() && count > 0)
      pending_since_ = limits_.now();
    pending_.insert(pending_.end(), frames, frames + std::min(count, room));
  }
  changed_.notify_one();
}

void PlaybackQueue::Retract(std::size_t count) {
  std::lock_guard lock(mutex_);
  pending_.erase(pending_.end() - static_cast<std::ptrdiff_t>(std::min(count, pending_.size())),
                 pending_.end());
}

void PlaybackQueue::EndSound() {
  {
    std::lock_guard lock(mutex_);
    sound_open_ = false;
  }
  changed_.notify_one();
}

bool PlaybackQueue::Stalled(std::chrono::milliseconds threshold) const {
  std::lock_guard lock(mutex_);
  if (pending_.empty() || in_fill_ || stopped_)
    return false;
  return limits_.now() - std::max(device_seen_, pending_since_) >= threshold;
}

void PlaybackQueue::WaitUntilStopped() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_; });
}

void PlaybackQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool PlaybackQueue::Fill(std::int16_t* out, std::size_t count) {
  std::unique_lock lock(mutex_);
  in_fill_ = true;
  std::size_t done = 0;
  while (done < count && !stopped_) {
    if (!playing_) {
      // A sound has just eased out in this buffer: the rest of it is silence.
      if (done > 0)
        break;
      const auto ready = [&] {
        return stopped_ || pending_.size() >= prebuffer_frames_ ||
               (!sound_open_ && !pending_.empty());
      };
      if (!limits_.idle_wait) {
        changed_.wait(lock, ready);
      } else if (!changed_.wait_for(lock, *limits_.idle_wait, ready)) {
        break;
      }
      playing_ = !stopped_;
      ramp_done_ = 0;
      started_ = limits_.now();
      handed_frames_ = 0;
      continue;
    }
    if (!pending_.empty()) {
      const std::size_t n = std::min(count - done, pending_.size());
      std::copy_n(pending_.begin(), n, out + done);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
      last_level_ = out[done + n - 1];
      done += n;
      continue;
    }
    if (sound_open_) {
      // The card is still playing; its next samples are on their way. Only a program that
      // has stopped feeding leaves a gap of silence here.
      const bool came = changed_.wait_for(
          lock, limits_.stall_wait, [&] { return stopped_ || !pending_.empty() || !sound_open_; });
      if (!came)
        break;
      NoteDelivery(count);
      continue;
    }
    // Everything of the sound has gone out.
    if (last_level_ == 0)
      ramp_done_ = limits_.ramp_frames;
    while (done < count && ramp_done_ < limits_.ramp_frames) {
      ++ramp_done_;
      const auto left = static_cast<long>(limits_.ramp_frames - ramp_done_);
      out[done++] =
          static_cast<std::int16_t>(last_level_ * left / static_cast<long>(limits_.ramp_frames));
    }
    if (ramp_done_ >= limits_.ramp_frames) {
      playing_ = false;
      last_level_ = 0;
    }
  }
  std::fill(out + done, out + count, std::int16_t{0});
  handed_frames_ += count;
  in_fill_ = false;
  device_seen_ = limits_.now();
  return !stopped_;
}

// Called when late samples have come while the device waited: if the device has meanwhile
// played more than all it was given (this buffer included), it has run dry and played a gap.
void PlaybackQueue::NoteDelivery(std::size_t count) {
  const auto elapsed = limits_.now() - started_;
  const auto played = static_cast<std::size_t>(std::chrono::duration<double>(elapsed).count() *
                                               static_cast<double>(limits_.rate_hz));
  if (played <= handed_frames_ + count)
    return;
  prebuffer_frames_ =
      std::min(limits_.max_prebuffer_frames, prebuffer_frames_ + limits_.prebuffer_step_frames);
  // The device starts again from empty.
  started_ = limits_.now();
  handed_frames_ = 0;
}

}  // namespace host
