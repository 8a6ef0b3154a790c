#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/seam/host.h"
#include "machine/clock.h"

namespace testing_support {

// A host with no keyboard and no screen: a wait for a key asks the program to end, and the
// machine's test clock jumps to whatever time is awaited.
class FuzzHost final : public host::Host {
 public:
  class NullDisplay final : public host::Display {
   public:
    void Changed(host::FrameView&) override {}
    void Present(host::FrameView& frame) override { frame.TakeChangedRows(); }
    void Beep() override {}
  };

  static constexpr int kTerminationStatus = 143;

  void QuietStandardError() override {}
  bool Start(std::string* /*error*/) override { return true; }
  void ReportHostFailure(const std::string& /*message*/) override {}
  void KeepFailureReport(std::string /*lines*/) override {}
  void Restore() override {}

  host::Display& display() override { return display_; }
  host::KeyQueue& keys() override { return keys_; }
  host::FileSystem& file_system() override { return file_system_; }
  const std::vector<std::string>& environment() const override { return environment_; }
  std::string ProgramPath() override { return "/opt/scribomata/scribomata"; }
  host::WaitResult WaitForKey() override { return host::WaitResult::kTerminate; }
  host::WaitResult WaitForMachineTime(std::uint64_t machine_micros,
                                      std::uint64_t /*settle_micros*/) override {
    clock.AdvanceTo(machine_micros);
    return host::WaitResult::kReady;
  }
  int TerminationStatus() const override { return kTerminationStatus; }
  // Only the wait ends the program: the keys queued before it are all read.
  bool Terminating() const override { return false; }

  machine::TestClock clock;
  std::vector<std::string> environment_;

 private:
  NullDisplay display_;
  host::KeyQueue keys_;
  host::FileSystem file_system_;
};

}  // namespace testing_support
