/*
 * Counts on the steady clock, so changing the system's time cannot move it.
 */
#include "machine/clock.h"

#include <chrono>

namespace machine {

namespace {
std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RealClock::RealClock() : start_ns_(SteadyNanos()) {}

std::uint64_t RealClock::NowMicros() const {
  // Division drops the fraction: 1999 ns reads as 1.
  return static_cast<std::uint64_t>((SteadyNanos() - start_ns_) / 1000);
}

}  // namespace machine
