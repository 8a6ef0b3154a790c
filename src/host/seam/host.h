#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/seam/display.h"
#include "host/seam/file_system.h"
#include "host/seam/key_queue.h"

namespace host {

enum class WaitResult {
  kReady,      // what was waited for has come
  kTerminate,  // a signal asks the program to end (SIGHUP, SIGTERM, SIGINT, SIGQUIT)
};

// The real computer, as the program's wiring and its runtime see it. The terminal host and
// the window host implement it for the product (both on host/common's HostBase), the
// headless host of the tests with a scripted keyboard and a test clock.
//
// Its life cycle, in order: QuietStandardError before anything else runs; Start; the
// program, through the calls below; KeepFailureReport when a failure that no trap caught
// ended it; Restore. ReportHostFailure may come at any time.
class Host {
 public:
  virtual ~Host() = default;

  // Libraries write on standard error when they find no device; where that would reach the
  // program's screen, the host sends it nowhere from here on (its own messages still go
  // where standard error went).
  virtual void QuietStandardError() = 0;
  // Takes the screen and the keyboard. False with a message when the computer cannot give
  // them (no terminal, no display).
  virtual bool Start(std::string* error) = 0;
  // "scribomata: `message`" as a line where standard error went: the computer's side failed
  // (no audio output, no usable terminal), or a file failed as the program ended.
  virtual void ReportHostFailure(const std::string& message) = 0;
  // The report of a failure that no trap caught, as plain lines, for Restore to leave
  // where standard error goes.
  virtual void KeepFailureReport(std::string lines) = 0;
  // Gives the screen and the keyboard back as they were found, then the failure report.
  // Safe to call more than once, and without a Start.
  virtual void Restore() = 0;

  virtual Display& display() = 0;
  virtual KeyQueue& keys() = 0;
  virtual FileSystem& file_system() = 0;

  // The environment as NAME=value entries, in order.
  virtual const std::vector<std::string>& environment() const = 0;
  // The full host path of the running program file ("/usr/lib/scribomata/scribomata").
  virtual std::string ProgramPath() = 0;

  // Blocks until a key waits in the queue (at once when one does). The display is brought
  // up to date first.
  virtual WaitResult WaitForKey() = 0;
  // Blocks until the machine's clock reaches `machine_micros`. Nothing the program waits
  // for happens before `settle_micros` (at least `machine_micros`), so a host for which
  // waking often is costly may sleep on until then; a test host stops at each step.
  virtual WaitResult WaitForMachineTime(std::uint64_t machine_micros,
                                        std::uint64_t settle_micros) = 0;
  // The exit status for the end that a kTerminate result announced.
  virtual int TerminationStatus() const = 0;
  // True once a signal has asked the program to end; it stays so.
  virtual bool Terminating() const = 0;
};

}  // namespace host
