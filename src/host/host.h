#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/file_system.h"
#include "host/key_queue.h"

namespace host {

enum class WaitResult {
  kReady,      // what was waited for has come
  kTerminate,  // a signal asks the program to end (SIGHUP, SIGTERM, SIGINT, SIGQUIT)
};

// The real computer as the program's runtime sees it. The terminal host implements it for
// the product, the headless host of the tests with a scripted keyboard and a test clock.
class Host {
 public:
  virtual ~Host() = default;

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
