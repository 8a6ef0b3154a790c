#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace host {

// Reads the master side of a pseudo-terminal on a thread of its own, so that whatever the
// code under test writes never waits for the test to read it.
class PtyDrain {
 public:
  explicit PtyDrain(int master) : master_(master), reader_([this] { Read(); }) {}
  ~PtyDrain() {
    stop_ = true;
    reader_.join();
  }
  PtyDrain(const PtyDrain&) = delete;
  PtyDrain& operator=(const PtyDrain&) = delete;

  // Everything read so far.
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Everything read so far, which is then forgotten.
  std::string Take() {
    std::lock_guard lock(mutex_);
    std::string out;
    out.swap(output_);
    return out;
  }
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return output_.size();
  }

 private:
  void Read() {
    char buffer[4096];
    while (!stop_) {
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0)
        continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) {  // the other side closed: nothing more until it is open again
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;  // last: it starts reading as soon as it is made
};

}  // namespace host
