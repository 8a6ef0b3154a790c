#pragma once

#include <csignal>

namespace host {

// The ways the program ends, as its exit status tells them (README's "Exit status").
enum class ExitStatus : int {
  kSuccess = 0,           // left with Esc, or ended after the start-up messages
  kHostFailure = 1,       // the terminal, the window or the audio output cannot be set up
  kTextOutFailed = 1,     // --text: the transcript cannot be read, or its text not written
  kUsage = 2,             // a bad option or argument
  kSignalBase = 128,      // plus the number of the signal that ended it
  kWindowClosed = 129,    // the window was closed: as a hang-up
  kUncaughtFailure = 255  // a failure that no error trap caught
};

constexpr int StatusCode(ExitStatus status) {
  return static_cast<int>(status);
}

// After SIGHUP, SIGTERM, SIGINT or SIGQUIT.
constexpr int SignalStatus(int signal_number) {
  return StatusCode(ExitStatus::kSignalBase) + signal_number;
}

static_assert(SignalStatus(SIGHUP) == StatusCode(ExitStatus::kWindowClosed),
              "a closed window ends the program as a hang-up does");

}  // namespace host
