/*
 * Brings a program run to its end and works out its exit status. The program's procedures run
 * inside a try block, and a failure that escapes them is shown on the screen and kept as text.
 * After that, whichever way the run ended, the files still open are closed one by one, and failed
 * closes become messages.
 */
#include "services/program_end.h"

#include "host/seam/exit_status.h"
#include "services/runtime_devices.h"
#include "services/system.h"

namespace services {
namespace {

constexpr const char* kReturnPrompt = "Press any key to return to system";

// The report's first line: the message and the module the failure came through.
std::string FailurePlace(const ServiceError& failure) {
  return ErrorMessage(failure.number()) + " in module " + failure.module();
}

}  // namespace

int ReportUncaughtFailure(Runtime& rt, const ServiceError& failure) {
  Screen& screen = rt.screen;
  // A row already begun is ended first so that the report starts at column 1. After a glyph in
  // column 80 this column reads 1, and the printing itself then moves to the next row.
  if (screen.CursorColumn() != 1) {
    screen.PrintLine("");
  }
  screen.PrintLine(FailurePlace(failure));
  try {
    rt.files.CloseAllFiles();
  } catch (const ServiceError&) {
    // The program ends either way; the report already names the failure that ended it.
  }
  // The cursor waits behind the prompt for the key.
  screen.PrintText(kReturnPrompt);
  // Keys typed before the report must not dismiss it, so the queue is emptied before the wait.
  ClearKeyQueue(rt);
  ShowScreen(rt);
  while (PollKey(rt).empty()) {
    // The host's wait is called directly because WaitForKey would throw ProgramEnd on termination,
    // and the status of the failure would be lost.
    if (RuntimeDevices::HostOf(rt).WaitForKey() == host::WaitResult::kTerminate) {
      break;
    }
  }
  return host::StatusCode(host::ExitStatus::kUncaughtFailure);
}

std::string UncaughtFailureLines(const ServiceError& failure) {
  return FailurePlace(failure) + "\n" + kReturnPrompt + "\n";
}

ProgramOutcome CloseFilesAtEnd(Runtime& rt, int status) {
  ProgramOutcome outcome{.status = status, .messages = {}, .failure_report = {}};
  for (int number = 1; number <= FileTable::kMaxFileNumber; ++number) {
    if (!rt.files.IsOpen(number))
      continue;
    // The message needs the name after the close has failed, so it is read while the number is
    // still open.
    const std::string name = rt.files.FileName(number);
    try {
      rt.files.CloseFile(number);
    } catch (const ServiceError& failure) {
      outcome.messages.push_back(name + " could not be written to disk: " + failure.what());
    }
  }
  // Only a success is replaced: status 0 with one failed close becomes 255, while any other status
  // still tells how the program ended.
  if (!outcome.messages.empty() && outcome.status == host::StatusCode(host::ExitStatus::kSuccess))
    outcome.status = host::StatusCode(host::ExitStatus::kUncaughtFailure);
  return outcome;
}

ProgramOutcome RunProgram(Runtime& rt, const std::function<void(Runtime&)>& program) {
  int status = host::StatusCode(host::ExitStatus::kSuccess);
  std::string failure_report;
  try {
    program(rt);
  } catch (const ProgramEnd& end) {
    status = end.status();
  } catch (const ServiceError& failure) {
    try {
      status = ReportUncaughtFailure(rt, failure);
    } catch (const ProgramEnd&) {
      // A ProgramEnd out of the report does not replace the failure's status, and the plain text
      // copy is still made below.
      status = host::StatusCode(host::ExitStatus::kUncaughtFailure);
    }
    failure_report = UncaughtFailureLines(failure);
  }
  ProgramOutcome outcome = CloseFilesAtEnd(rt, status);
  outcome.failure_report = std::move(failure_report);
  return outcome;
}

}  // namespace services
