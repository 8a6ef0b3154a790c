#pragma once

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/common/last_words.h"
#include "host/common/signal_watch.h"
#include "host/seam/display.h"
#include "host/seam/file_system.h"
#include "host/seam/host.h"
#include "host/seam/key_queue.h"
#include "machine/clock.h"

namespace host {

// What every host of the product shares: the environment, the key queue, the POSIX file
// system, the last words in front of its screen, the process's signals, the failure report,
// and the life cycle around the front end that a host adds (the terminal, a window). A
// front end implements the four steps below; the order, the signals and the end are here.
class HostBase : public Host {
 public:
  HostBase(const HostBase&) = delete;
  HostBase& operator=(const HostBase&) = delete;

  // Installs the signal handlers, then opens the front end.
  bool Start(std::string* error) final;
  // Closes the front end (after a Start) and gives back the signal handlers; last comes the
  // failure report, where standard error went, unless the front end shows it already.
  void Restore() final;
  // Libraries (the audio back ends among them) write on standard error when they find no
  // device; the program promises silence then, and nothing may reach the terminal it was
  // started on that way, whether the screen is there or in a window. From here on standard
  // error goes nowhere; what the program itself has to say there (ReportHostFailure, the
  // failure report) goes where it went before. Called before anything else runs.
  void QuietStandardError() final;
  void ReportHostFailure(const std::string& message) final;
  void KeepFailureReport(std::string lines) override { failure_report_ = std::move(lines); }

  Display& display() final { return last_words_; }
  KeyQueue& keys() final { return keys_; }
  FileSystem& file_system() final { return file_system_; }
  const std::vector<std::string>& environment() const final { return environment_; }
  std::string ProgramPath() final;
  int TerminationStatus() const final;
  bool Terminating() const final;

 protected:
  // `screen` shows the screen model; the last words stand in front of it. Only its address
  // is taken here: it may be a member of the front end, made after this.
  HostBase(machine::Clock& clock, std::vector<std::string> environment, Display& screen);
  ~HostBase() override;

  // The front end's own part of Start, with the signal handlers installed; false with a
  // message, leaving nothing open.
  virtual bool OpenFrontEnd(std::string* error) = 0;
  // Its part of Restore after a Start: the program is ending, and no termination waits for
  // it any more.
  virtual void CloseFrontEnd() = 0;
  // Restore without a Start: what a screen never taken still owes.
  virtual void CloseUnstarted() {}
  // True when the failure report stands where it would be written already.
  virtual bool FailureReportShown() const { return false; }

  bool started() const { return started_; }
  // Where standard error went when the program started; QuietStandardError moves it.
  int report_fd() const { return report_fd_; }

  // On a thread of the front end's, once a signal asks the program to end: gives the main
  // thread the termination grace to end it the ordinary way, through its waits and Restore;
  // otherwise runs `let_go` (what the user must get back) and ends the process.
  void EndUnlessTheProgramDoes(const std::function<void()>& let_go = {});

  machine::Clock& clock_;
  KeyQueue keys_;
  LastWords last_words_;
  SignalWatch signals_;
  std::string failure_report_;

 private:
  std::vector<std::string> environment_;
  FileSystem file_system_;
  bool started_ = false;
  int report_fd_ = STDERR_FILENO;

  // Restore has begun: the main thread is ending the program.
  std::mutex ending_mutex_;
  std::condition_variable ending_seen_;
  bool ending_ = false;
};

}  // namespace host
