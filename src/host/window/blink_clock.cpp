/*
 * Works out the blink state from the whole frames elapsed since start_ alone, so there is no state
 * to advance.
 */
#include "host/window/blink_clock.h"

namespace host {

std::int64_t BlinkClock::FramesAt(Clock::time_point now) const {
  if (now <= start_)
    return 0;
  return (now - start_) / kFramePeriod;
}

BlinkPhase BlinkClock::PhaseAt(Clock::time_point now) const {
  const std::int64_t frames = FramesAt(now);
  // Even spans are on, so text and cursor both begin visible.
  return {.text_on = (frames / kTextFrames) % 2 == 0,
          .cursor_on = (frames / kCursorFrames) % 2 == 0};
}

BlinkClock::Clock::time_point BlinkClock::NextMultiple(Clock::time_point now, int frames) const {
  // Strictly later than the current frame: with `frames` 16, frames 16 and 20 both give 32.
  const std::int64_t next = (FramesAt(now) / frames + 1) * frames;
  return start_ + std::chrono::duration_cast<Clock::duration>(kFramePeriod * next);
}

BlinkClock::Clock::time_point BlinkClock::NextCursorChange(Clock::time_point now) const {
  return NextMultiple(now, kCursorFrames);
}

BlinkClock::Clock::time_point BlinkClock::NextTextChange(Clock::time_point now) const {
  return NextMultiple(now, kTextFrames);
}

}  // namespace host
