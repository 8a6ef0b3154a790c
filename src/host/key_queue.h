#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace host {

// The keyboard's queue: key texts of one character, or two (code 0 and a scan code).
// Filled by the host's input thread, emptied by the program; safe across threads.
class KeyQueue {
 public:
  void Push(std::string key);
  // The next key, or the empty text when none waits.
  std::string TryPop();
  bool Empty() const;
  std::size_t Size() const;
  void Clear();
  // Blocks until a key waits or Wake() is called.
  void WaitNonEmpty();
  // Wakes a waiter without a key (a signal or a resize needs attention).
  void Wake();

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> keys_;
  bool woken_ = false;
};

}  // namespace host
