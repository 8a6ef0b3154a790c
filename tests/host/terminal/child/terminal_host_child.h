#pragma once

#include <cstddef>

// What the terminal host's tests and the program they start on a pseudo-terminal agree on:
//   terminal_host_child MODE REPORT_FD COMMAND_FD
// The program reports on REPORT_FD and waits for the test's word on COMMAND_FD where a mode
// says so.
namespace host::child_program {

// Keys, a stop and a termination, each reported as it comes.
constexpr const char* kProgramMode = "program";
// Busy for good once under way: frame after frame on the full screen, or a line owed.
constexpr const char* kBusyScreenMode = "busy-screen";
constexpr const char* kBusyLineMode = "busy-line";
// Takes no key until the key queue is full and the test's word came, then takes as many as
// the queue holds and kBeyondTheQueue more without waiting for keys, and reports them.
constexpr const char* kQueueMode = "queue";
constexpr std::size_t kBeyondTheQueue = 1000;
// What the busy program keeps owed in line mode.
constexpr const char* kOwedLine = "Half a line";

}  // namespace host::child_program
