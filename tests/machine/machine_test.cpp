/*
 * Puts a whole machine together, with bus, memory, DMA controller and an optional Sound Blaster
 * card, and plays short clips through it. A clip is set up by port writes alone; the test then
 * moves the clock and calls RunToPresent, and the bytes arrive in the logging sink. The card's
 * port and channel vary, down to no card at all.
 */
#include "machine/machine.h"

#include <gtest/gtest.h>

#include "device_rig.h"

namespace {

using machine::CardConfig;
using machine_testing::LoggingSink;

// The start of a 64 KiB page, so both address bytes are 0 and only the page register carries a
// value.
constexpr std::uint32_t kBuffer = 0x20000;

class MachineTest : public ::testing::Test {
 protected:
  // Plays `length` bytes through the card as a DOS program does (speaker on, channel
  // programmed, time constant 211, single-cycle output); returns the time of the last byte.
  std::uint64_t StartClip(machine::Machine& machine, const CardConfig& card, std::uint16_t length) {
    machine::PortBus& bus = machine.bus();
    const std::uint16_t count = static_cast<std::uint16_t>(length - 1);
    // The first controller has channels 0 to 3, so a card on channel 5 gets channel 1 programmed.
    const int channel = card.dma_channel & 3;
    const std::uint16_t dsp = card.base_port + 0xC;
    for (std::uint16_t i = 0; i < length; ++i) {
      machine.memory().Write(kBuffer + i, static_cast<std::uint8_t>(i + 1));
    }
    // Writing 1 and then 0 to this port resets the card's DSP, which must happen before it is
    // given commands.
    bus.Out(card.base_port + 0x6, 1);
    bus.Out(card.base_port + 0x6, 0);
    bus.Out(dsp, 0xD1);
    bus.Out(machine_testing::kMaskPort, static_cast<std::uint8_t>(4 | channel));
    bus.Out(machine_testing::kFlipFlopPort, 0);
    bus.Out(machine_testing::kModePort, static_cast<std::uint8_t>(0x48 | channel));
    bus.Out(machine_testing::AddressPort(channel), 0);
    bus.Out(machine_testing::AddressPort(channel), 0);
    bus.Out(machine_testing::kPagePorts[channel], static_cast<std::uint8_t>(kBuffer >> 16));
    bus.Out(machine_testing::CountPort(channel), static_cast<std::uint8_t>(count & 0xFF));
    bus.Out(machine_testing::CountPort(channel), static_cast<std::uint8_t>(count >> 8));
    bus.Out(machine_testing::kMaskPort, static_cast<std::uint8_t>(channel));
    // Time constant 211 means 256 - 211 = 45 microseconds a byte. Command 0x14 takes the length
    // less one, low byte first, and playing starts with the last byte.
    for (std::uint8_t byte :
         {std::uint8_t{0x40}, std::uint8_t{211}, std::uint8_t{0x14},
          static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)}) {
      bus.Out(dsp, byte);
    }
    return clock_.NowMicros();
  }

  machine::TestClock clock_;
  LoggingSink sink_;
};

TEST_F(MachineTest, WithoutACardItsPortsReadAsEmptyBus) {
  machine::Machine machine(clock_, sink_, std::nullopt);
  EXPECT_EQ(machine.sound_blaster(), nullptr);
  machine.bus().Out(0x226, 1);
  machine.bus().Out(0x226, 0);
  EXPECT_EQ(machine.bus().In(0x22E), 0xFF);
  EXPECT_EQ(machine.bus().In(0x22A), 0xFF);
  EXPECT_FALSE(machine.NextEventMicros().has_value());
}

TEST_F(MachineTest, CardAtItsConfiguredPortAndChannelPlaysAClip) {
  const CardConfig card{0x240, 3};
  machine::Machine machine(clock_, sink_, card);
  ASSERT_NE(machine.sound_blaster(), nullptr);
  EXPECT_EQ(machine.bus().In(0x22E), 0xFF) << "nothing at the default port";
  const std::uint64_t start = StartClip(machine, card, 8);
  // The first byte is due one full period after the command, not at once.
  EXPECT_EQ(machine.NextEventMicros(), start + 45);
  // A host that sleeps until each event and wakes the machine without a port access.
  while (const auto next = machine.NextEventMicros()) {
    clock_.AdvanceTo(*next);
    machine.RunToPresent();
  }
  EXPECT_EQ(clock_.NowMicros(), start + std::uint64_t{8} * 45);
  EXPECT_EQ(sink_.samples, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // 0xFFFF shows that the channel passed its terminal count: all eight bytes were fetched and no
  // more.
  EXPECT_EQ(machine.dma().current_count(3), 0xFFFF);
}

TEST_F(MachineTest, CardOnAChannelOfTheSecondControllerMovesNothing) {
  const CardConfig card{0x220, 5};
  machine::Machine machine(clock_, sink_, card);
  StartClip(machine, card, 8);  // programs channel 1, which the card does not use
  EXPECT_TRUE(machine.sound_blaster()->transferring());
  // The card waits for bytes its channel cannot deliver, so there is no time at which a host
  // should wake the machine.
  EXPECT_FALSE(machine.NextEventMicros().has_value());
  clock_.Advance(1'000'000);
  machine.RunToPresent();
  // Still the eight bytes less one that StartClip programmed, so channel 1 was not used in place
  // of 5.
  EXPECT_EQ(machine.dma().current_count(1), 7);
  EXPECT_TRUE(sink_.samples.empty());
}

TEST_F(MachineTest, CardAtTheTopOfThePortSpaceStaysInRange) {
  const CardConfig card{0xFFF8, 1};
  machine::Machine machine(clock_, sink_, card);
  machine.bus().Out(0xFFFE, 1);
  machine.bus().Out(0xFFFE, 0);
  EXPECT_EQ(machine.bus().In(0xFFFE) & 0x80, 0x80);
  // Had the card's ports wrapped past 0xFFFF they would hide the 8237's first registers.
  machine::PortBus& bus = machine.bus();
  // Port 0 is where 0xFFF8 + 8 would land if cut to 16 bits.
  bus.Out(machine_testing::kFlipFlopPort, 0);
  bus.Out(machine_testing::AddressPort(0), 0x34);
  bus.Out(machine_testing::AddressPort(0), 0x12);
  EXPECT_EQ(machine.dma().current_address(0), 0x1234);
}

}  // namespace
