#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/terminal_input.h"

namespace host {

// The two pipes an input reads in the tests: the keyboard, and the signal handlers' wake-up.
// A test may close an end early and set it to -1.
struct InputPipes {
  InputPipes() {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) == 0) {
      keyboard_read = fds[0];
      keyboard = fds[1];
    }
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read = fds[0];
      wake = fds[1];
    }
  }
  ~InputPipes() {
    for (const int fd : {keyboard_read, keyboard, wake_read, wake}) {
      if (fd >= 0)
        close(fd);
    }
  }
  InputPipes(const InputPipes&) = delete;
  InputPipes& operator=(const InputPipes&) = delete;

  int keyboard_read = -1;
  int keyboard = -1;
  int wake_read = -1;
  int wake = -1;
};

// Collects what the input thread reports; waits are bounded so that a fault fails the test
// instead of hanging it.
class Recorder {
 public:
  TerminalInput::Callbacks Callbacks() {
    TerminalInput::Callbacks callbacks;
    callbacks.key = [this](std::string key) {
      Note([&] {
        keys_.push_back(key);
        readers_.push_back(std::this_thread::get_id());
      });
      if (on_key_)
        on_key_(key);
    };
    callbacks.signal = [this] { Note([&] { ++signals_; }); };
    callbacks.closed = [this] { Note([&] { closed_ = true; }); };
    return callbacks;
  }
  std::vector<std::string> WaitForKeys(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return keys_.size() >= count; });
    return keys_;
  }
  bool WaitForClosed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_; });
  }
  // Called with each key after it is noted, on the thread that delivered it. Set before
  // keys come.
  void OnKey(std::function<void(const std::string&)> hook) { on_key_ = std::move(hook); }
  // The threads that delivered the keys, in order.
  std::vector<std::thread::id> Readers() {
    std::lock_guard lock(mutex_);
    return readers_;
  }
  bool WaitForSignal(int count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return signals_ >= count; });
  }

 private:
  template <typename F>
  void Note(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> keys_;
  std::vector<std::thread::id> readers_;
  int signals_ = 0;
  bool closed_ = false;
  std::function<void(const std::string&)> on_key_;
};

}  // namespace host
