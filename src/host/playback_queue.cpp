#include "host/playback_queue.h"

#include <algorithm>

namespace host {

void PlaybackQueue::BeginSound() {
  std::lock_guard lock(mutex_);
  sound_open_ = true;
}

void PlaybackQueue::Push(const std::int16_t* frames, std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    const std::size_t room =
        limits_.max_frames > pending_.size() ? limits_.max_frames - pending_.size() : 0;
    pending_.insert(pending_.end(), frames, frames + std::min(count, room));
  }
  changed_.notify_one();
}

void PlaybackQueue::EndSound() {
  {
    std::lock_guard lock(mutex_);
    sound_open_ = false;
  }
  changed_.notify_one();
}

void PlaybackQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_one();
}

bool PlaybackQueue::Fill(std::int16_t* out, std::size_t count) {
  std::unique_lock lock(mutex_);
  std::size_t done = 0;
  while (done < count && !stopped_) {
    if (!playing_) {
      // A sound has just eased out in this buffer: the rest of it is silence.
      if (done > 0)
        break;
      changed_.wait(lock, [&] {
        return stopped_ || pending_.size() >= limits_.prebuffer_frames ||
               (!sound_open_ && !pending_.empty());
      });
      playing_ = !stopped_;
      ramp_done_ = 0;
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
  return !stopped_;
}

}  // namespace host
