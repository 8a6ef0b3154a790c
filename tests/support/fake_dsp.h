#pragma once

#include <cstdint>

#include "machine/port_bus.h"

namespace testing_support {

// Stands in for the DSP of a card at `base`: a fixed read status, and the reset answer on
// the read-data port only from its nth reset on.
class FakeDsp final : public machine::PortDevice {
 public:
  static constexpr std::uint16_t kResetOffset = 0x6;
  static constexpr std::uint16_t kReadDataOffset = 0xA;
  static constexpr std::uint16_t kReadStatusOffset = 0xE;

  FakeDsp(std::uint16_t base, int answering_reset, std::uint8_t status)
      : base_(base), answering_reset_(answering_reset), status_(status) {}
  std::uint8_t In(std::uint16_t port) override {
    if (port == base_ + kReadStatusOffset)
      return status_;
    if (port == base_ + kReadDataOffset)
      return resets_ >= answering_reset_ ? 0xAA : 0x00;
    return 0xFF;
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port == base_ + kResetOffset && value == 0)
      ++resets_;
  }

 private:
  std::uint16_t base_;
  int answering_reset_;
  std::uint8_t status_;
  int resets_ = 0;
};

}  // namespace testing_support
