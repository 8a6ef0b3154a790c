#pragma once

#include <cstdint>

namespace machine {

// Time of the emulated machine in microseconds. The product runs on real time; tests run
// on a clock that only moves when the program touches a port or waits, so a long clip
// plays in no time and every step of a transfer can be observed.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMicros() const = 0;
  // Called by the port bus for every access.
  virtual void OnPortAccess() {}
};

// Monotonic real time, counted from the construction of the clock.
class RealClock final : public Clock {
 public:
  RealClock();
  std::uint64_t NowMicros() const override;

 private:
  std::int64_t start_ns_;
};

// 1 microsecond per port access; jumps forward when the program waits for a device event.
class TestClock final : public Clock {
 public:
  std::uint64_t NowMicros() const override { return now_us_; }
  void OnPortAccess() override { ++now_us_; }
  void AdvanceTo(std::uint64_t micros) {
    if (micros > now_us_)
      now_us_ = micros;
  }
  void Advance(std::uint64_t micros) { now_us_ += micros; }

 private:
  std::uint64_t now_us_ = 0;
};

}  // namespace machine
