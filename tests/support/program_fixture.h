#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "services/runtime.h"
#include "support/headless_host.h"

namespace testing_support {

// A whole program on the headless host: a machine with a Sound Blaster at 220 on DMA 1
// (or none), audio recorded, a fresh current directory, and a runtime with its shared
// variables at their start values.
class ProgramFixture : public ::testing::Test {
 protected:
  explicit ProgramFixture(std::optional<machine::CardConfig> card = machine::CardConfig{})
      : machine_(host_.clock, audio_, card), rt_(host_, machine_) {}

  TempDirectory dir_;
  HeadlessHost host_;
  RecordingSink audio_;
  machine::Machine machine_;
  services::Runtime rt_;
};

}  // namespace testing_support
