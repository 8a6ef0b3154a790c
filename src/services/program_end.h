#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/runtime.h"
#include "services/service_error.h"

// How the program ends: the report of a failure that no trap caught, the last close, and the
// run of the program's procedures that leads to one of them.
namespace services {

// The report of a failure that no trap catches: message and place, "Press any key to
// return to system", the queue emptied, one key awaited. Returns the exit status, 255.
int ReportUncaughtFailure(Runtime& rt, const ServiceError& failure);
// That report as plain lines, each with its line end, for a copy beyond the screen.
std::string UncaughtFailureLines(const ServiceError& failure);

// How the program ends once every file is closed.
struct ProgramOutcome {
  int status = 0;
  // What the user must still be told, a sentence each (no line end): files whose last
  // writes may not be on disk.
  std::vector<std::string> messages;
  // The report of a failure that no trap caught, as plain lines; empty after any other end.
  std::string failure_report;
};

// Closes every file still open as the program ends with `status`. A failure now comes too
// late for the program's screen and its traps, so it comes back as a message naming the
// file; an end that was to be a success (status 0) then ends with 255, and after a signal
// its status stays.
ProgramOutcome CloseFilesAtEnd(Runtime& rt, int status);

// Runs `program` to its end, whichever way it comes: the program's own end (the exit
// state, a signal), or a failure that no trap caught, which is reported on the screen
// first. Every file is closed afterwards; nothing escapes.
ProgramOutcome RunProgram(Runtime& rt, const std::function<void(Runtime&)>& program);

}  // namespace services
