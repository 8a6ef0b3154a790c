#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/dma_controller.h"
#include "machine/memory.h"
#include "machine/port_bus.h"

namespace machine_testing {

// What an audio sink was told, in order: "begin 22222", "samples 3", "retract 2", "end".
class LoggingSink final : public machine::AudioSink {
 public:
  void BeginSound(std::uint32_t rate_hz) override {
    log.push_back("begin " + std::to_string(rate_hz));
  }
  void Samples(const std::uint8_t* data, std::size_t count) override {
    samples.insert(samples.end(), data, data + count);
    log.push_back("samples " + std::to_string(count));
  }
  // `samples` keeps what is still to be played.
  void Retract(std::size_t count) override {
    log.push_back("retract " + std::to_string(count));
    samples.resize(samples.size() - std::min(count, samples.size()));
  }
  void EndSound() override { log.push_back("end"); }

  std::vector<std::string> log;
  std::vector<std::uint8_t> samples;
};

// Ports of the first 8237 and the page registers, as the PC has them.
inline constexpr std::uint16_t kMaskPort = 0x0A;
inline constexpr std::uint16_t kModePort = 0x0B;
inline constexpr std::uint16_t kFlipFlopPort = 0x0C;
inline constexpr std::uint16_t kStatusPort = 0x08;
inline constexpr std::uint16_t kMasterClearPort = 0x0D;
inline constexpr std::uint16_t kClearMasksPort = 0x0E;
inline constexpr std::uint16_t kAllMasksPort = 0x0F;
inline constexpr std::uint16_t kPagePorts[4] = {0x87, 0x83, 0x81, 0x82};
inline constexpr std::uint8_t kMaskBit = 0x04;
// Single transfer, address incrementing, read transfer (memory to device).
inline constexpr std::uint8_t kSingleReadMode = 0x48;
inline constexpr std::uint8_t kAutoInitBit = 0x10;
inline constexpr std::uint8_t kDecrementBit = 0x20;

inline std::uint16_t AddressPort(int channel) {
  return static_cast<std::uint16_t>(2 * channel);
}
inline std::uint16_t CountPort(int channel) {
  return static_cast<std::uint16_t>(2 * channel + 1);
}

// A bus with memory and the 8237 on it, the way a test clock drives them.
struct DmaRig {
  DmaRig() { dma.Map(bus); }

  // Programs a channel through its ports in the order a DOS program does, and unmasks it.
  void Program(int channel, std::uint32_t physical, std::uint16_t count,
               std::uint8_t mode = kSingleReadMode) {
    bus.Out(kMaskPort, static_cast<std::uint8_t>(kMaskBit | channel));
    bus.Out(kFlipFlopPort, 0);
    bus.Out(kModePort, static_cast<std::uint8_t>(mode | channel));
    bus.Out(AddressPort(channel), static_cast<std::uint8_t>(physical & 0xFF));
    bus.Out(AddressPort(channel), static_cast<std::uint8_t>(physical >> 8 & 0xFF));
    bus.Out(kPagePorts[channel], static_cast<std::uint8_t>(physical >> 16 & 0xFF));
    bus.Out(CountPort(channel), static_cast<std::uint8_t>(count & 0xFF));
    bus.Out(CountPort(channel), static_cast<std::uint8_t>(count >> 8));
    bus.Out(kMaskPort, static_cast<std::uint8_t>(channel));
  }

  // Reads a 16-bit register low byte first, trusting the flip-flop as a program does.
  std::uint16_t ReadPair(std::uint16_t port) {
    const std::uint8_t low = bus.In(port);
    const std::uint8_t high = bus.In(port);
    return static_cast<std::uint16_t>(low | high << 8);
  }
  std::uint16_t ReadCount(int channel) { return ReadPair(CountPort(channel)); }

  void Fill(std::uint32_t physical, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      memory.Write(physical + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i * 7 + 3));
    }
  }

  machine::TestClock clock;
  machine::PortBus bus{clock};
  machine::ConventionalMemory memory;
  machine::DmaController dma{memory};
};

}  // namespace machine_testing
