#pragma once

#include <chrono>

namespace host {

// How long a termination waits for a busy main thread (printing a huge transcript, or one
// that never ends) to reach a wait and end the ordinary way, closing every file. Every write
// of a file has reached the system already, so nothing typed is lost after it.
inline constexpr std::chrono::milliseconds kTerminationGrace{500};

// Ends the process at once with `status`, from any thread: no destructor runs and nothing is
// flushed. The one way out that does not unwind; the caller has given back what the user
// needs (the terminal's modes) first.
[[noreturn]] void EndProcessNow(int status);

}  // namespace host
