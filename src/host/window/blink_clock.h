#pragma once

#include <chrono>
#include <cstdint>

namespace host {

// What the blink counter shows at one moment: blinking text in its foreground or not, the
// cursor or not.
struct BlinkPhase {
  bool text_on = true;
  bool cursor_on = true;
  friend bool operator==(const BlinkPhase&, const BlinkPhase&) = default;
};

// The VGA's blink counter, counting vertical frames of the 720 x 400 mode from `start`:
// the cursor toggles every 8 frames, blinking text every 16.
class BlinkClock {
 public:
  using Clock = std::chrono::steady_clock;

  // One frame of the 720 x 400 mode: 900 x 449 dots at 28.322 MHz, about 70.09 Hz.
  static constexpr std::chrono::nanoseconds kFramePeriod{14'268'060};
  static constexpr int kCursorFrames = 8;
  static constexpr int kTextFrames = 16;

  explicit BlinkClock(Clock::time_point start) : start_(start) {}

  BlinkPhase PhaseAt(Clock::time_point now) const;
  // The first moment after `now` at which the cursor's phase, or the text's, turns.
  Clock::time_point NextCursorChange(Clock::time_point now) const;
  Clock::time_point NextTextChange(Clock::time_point now) const;

 private:
  std::int64_t FramesAt(Clock::time_point now) const;
  Clock::time_point NextMultiple(Clock::time_point now, int frames) const;

  Clock::time_point start_;
};

}  // namespace host
