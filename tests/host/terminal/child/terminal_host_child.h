#pragma once

// What the terminal host's tests and the program they start on a pseudo-terminal agree on:
//   terminal_host_child MODE REPORT_FD
namespace host::child_program {

// Keys, a stop and a termination, each reported as it comes.
constexpr const char* kProgramMode = "program";
// Busy for good once under way: frame after frame on the full screen, or a line owed.
constexpr const char* kBusyScreenMode = "busy-screen";
constexpr const char* kBusyLineMode = "busy-line";
// What the busy program keeps owed in line mode.
constexpr const char* kOwedLine = "Half a line";

}  // namespace host::child_program
