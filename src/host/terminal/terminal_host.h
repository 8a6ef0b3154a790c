#pragma once

#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/file_system.h"
#include "host/host.h"
#include "host/key_queue.h"
#include "host/last_words.h"
#include "host/signal_watch.h"
#include "machine/clock.h"

namespace host {

class TerminalDisplay;
class TerminalInput;

// The product's host: the terminal on standard input and output, the POSIX file system,
// the process's signals.
class TerminalHost final : public Host {
 public:
  TerminalHost(machine::Clock& clock, std::vector<std::string> environment);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes the keyboard raw (Ctrl+C, Ctrl+Z and Ctrl+S become keys), installs the signal
  // handlers and starts the input thread. False with a message when standard input or
  // output is not a terminal, or one whose type cannot show the screen.
  bool Start(std::string* error);
  // Gives the terminal back as it was found: the lines still owed by a screen never taken
  // are written, the full screen is left, the modes and the keyboard are restored and the
  // input thread ends. When the program ends by itself (no signal), the rows of the whole
  // screen it printed after it last waited for a key then follow as plain lines. Last comes
  // the failure report that KeepFailureReport kept. Safe to call more than once.
  void Restore();

  // Libraries (the audio back ends among them) write on standard error when they find no
  // device; the program promises silence then, and while the screen is the program's
  // nothing may reach the terminal that way. From here on standard error goes nowhere;
  // what the program itself has to say there goes where it went before. Called before
  // anything else runs.
  void QuietStandardError();
  // "scribomata: `message`" as a line where standard error went: the computer's side failed
  // before the program could run (no audio output, no usable terminal), or, after Restore,
  // the last close of a file failed as the program ended.
  void ReportHostFailure(const std::string& message);
  // The report of a failure that no trap caught, as plain lines (the screen model still
  // shows it). Restore writes them where standard error went, for a log, unless they stand
  // there already: shown as plain lines, before the whole screen was taken, on the
  // terminal that standard error is too.
  void KeepFailureReport(std::string lines);

  Display& display() override { return last_words_; }
  KeyQueue& keys() override { return keys_; }
  FileSystem& file_system() override { return file_system_; }
  const std::vector<std::string>& environment() const override { return environment_; }
  std::string ProgramPath() override;
  WaitResult WaitForKey() override;
  WaitResult WaitForMachineTime(std::uint64_t machine_micros, std::uint64_t settle_micros) override;
  int TerminationStatus() const override;
  bool Terminating() const override;

 private:
  // Restore but the failure report.
  void GiveTerminalBack();
  // Sees to what the signal handlers left: a stop, a return from one, a resize. True when
  // there was something.
  bool ServiceSignals();
  // Blocks until a signal came and was seen to; false when the program is to end.
  bool AwaitSignal();
  void StopProcess();
  void TakeTerminalAgain();
  void OnSignalFromInput();
  // On the input thread, once the program is to end: gives the main thread a short while to
  // end it the ordinary way, through its waits, then ends the process from here.
  void EndUnlessTheProgramDoes();

  machine::Clock& clock_;
  std::vector<std::string> environment_;
  KeyQueue keys_;
  FileSystem file_system_;
  std::unique_ptr<TerminalDisplay> display_;
  LastWords last_words_;
  std::unique_ptr<TerminalInput> input_;
  SignalWatch signals_;
  termios original_modes_{};
  termios raw_modes_{};
  bool started_ = false;
  int error_fd_ = STDERR_FILENO;  // standard error as the program found it
  std::string failure_report_;
  bool failure_report_shown_ = false;  // as plain lines on the terminal

  // Counts the signals the input thread saw, for the waits of the main thread.
  std::mutex signal_mutex_;
  std::condition_variable signal_seen_;
  std::uint64_t signal_count_ = 0;
  // Restore has begun: the main thread is ending the program.
  bool ending_ = false;
  std::condition_variable ending_seen_;
};

}  // namespace host
