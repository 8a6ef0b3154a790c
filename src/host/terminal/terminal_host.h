#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/common/host_base.h"
#include "host/common/wake_count.h"
#include "machine/clock.h"

namespace host {

class TerminalDisplay;
class TerminalInput;

// The product's host: the terminal on standard input and output, the POSIX file system,
// the process's signals.
class TerminalHost final : public HostBase {
 public:
  TerminalHost(machine::Clock& clock, std::vector<std::string> environment);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // The report of a failure that no trap caught, as plain lines (the screen model still
  // shows it). Restore writes them where standard error went, for a log, unless they stand
  // there already: shown as plain lines, before the whole screen was taken, on the
  // terminal that standard error is too.
  void KeepFailureReport(std::string lines) override;

  WaitResult WaitForKey() override;
  WaitResult WaitForMachineTime(std::uint64_t machine_micros, std::uint64_t settle_micros) override;

 private:
  TerminalHost(machine::Clock& clock, std::vector<std::string> environment,
               std::unique_ptr<TerminalDisplay> display);

  // Takes the keyboard raw (Ctrl+C, Ctrl+Z and Ctrl+S become keys) and starts the input
  // thread. False with a message when standard input or output is not a terminal, or one
  // whose type cannot show the screen.
  bool OpenFrontEnd(std::string* error) override;
  // Gives the terminal back as it was found: the full screen is left, the modes and the
  // keyboard are restored and the input thread ends. When the program ends by itself (no
  // signal), the rows of the whole screen it printed after it last waited for a key then
  // follow as plain lines.
  void CloseFrontEnd() override;
  // The lines still owed by a screen never taken are written.
  void CloseUnstarted() override;
  bool FailureReportShown() const override;

  // Sees to what the signal handlers left: a stop, a return from one, a resize. True when
  // there was something.
  bool ServiceSignals();
  // Blocks until a signal came and was seen to; false when the program is to end.
  bool AwaitSignal();
  void StopProcess();
  void TakeTerminalAgain();
  void OnSignalFromInput();

  std::unique_ptr<TerminalDisplay> display_;
  std::unique_ptr<TerminalInput> input_;
  termios original_modes_{};
  termios raw_modes_{};
  bool failure_report_shown_ = false;  // as plain lines on the terminal

  // Counts the signals the input thread saw, for the waits of the main thread.
  WakeCount signal_count_;
};

}  // namespace host
