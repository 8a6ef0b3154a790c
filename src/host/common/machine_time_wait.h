#pragma once

#include <algorithm>
#include <cstdint>

#include "host/seam/host.h"
#include "machine/clock.h"

namespace host {

// The machine's events come a sample (45 us) apart; sleeping for each would cost more than
// the work, and the card hands its sound to the audio output ahead, so a wait that has no
// end in sight (a DSP that never gets ready) wakes at most this often.
constexpr std::uint64_t kShortestSleepMicros = 2000;

// Sleeps until the machine's clock reaches `machine_micros`, with one wake-up at the end of a
// cue rather than one every sample: at `settle_micros` if that is later. `sleep_for(micros)`
// sleeps at most that long and may end early; `ended()` is asked before and after each sleep.
template <typename SleepFor, typename Ended>
WaitResult SleepUntilMachineTime(const machine::Clock& clock, std::uint64_t machine_micros,
                                 std::uint64_t settle_micros, SleepFor sleep_for, Ended ended) {
  if (ended())
    return WaitResult::kTerminate;
  const std::uint64_t now = clock.NowMicros();
  if (now >= machine_micros)
    return WaitResult::kReady;
  const std::uint64_t until = std::max({machine_micros, settle_micros, now + kShortestSleepMicros});
  for (;;) {
    const std::uint64_t current = clock.NowMicros();
    if (current >= until)
      return WaitResult::kReady;
    sleep_for(until - current);
    if (ended())
      return WaitResult::kTerminate;
  }
}

}  // namespace host
