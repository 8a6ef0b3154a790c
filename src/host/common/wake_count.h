#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace host {

// A count that one thread moves on and another sleeps on until it moves: one system call to
// sleep, none to wake while nobody is woken. (A condition variable's timed wait costs a
// second call as it wakes, to hand back its mutex.)
class WakeCount {
 public:
  std::uint32_t value() const { return count_.load(std::memory_order_acquire); }
  // Moves the count on and wakes every sleeper.
  void Advance();
  // Sleeps while the count is `seen`, at most `limit`; may end early (a signal). False when
  // the limit ended it.
  bool SleepWhile(std::uint32_t seen, std::chrono::microseconds limit) const;
  // Sleeps while the count is `seen`, however long that is; may end early.
  void SleepWhile(std::uint32_t seen) const;

 private:
  std::atomic<std::uint32_t> count_{0};
};

}  // namespace host
