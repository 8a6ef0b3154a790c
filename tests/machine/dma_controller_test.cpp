/*
 * Drives a four-channel DMA controller through its ports as a program would, and compares what the
 * ports read back with what the controller's accessors report. The fixture inherits the rig, so
 * each test starts with its own bus, memory and power-on controller, programs a channel and then
 * draws bytes from it as a device would. The address and count ports share one low/high flip-flop,
 * so the order of port accesses matters throughout: 16-bit registers are written and read in
 * pairs, or the flip-flop is cleared first. The parameterised tests at the end hold the peeking
 * and the batched request against single requests over one table of cases.
 */
#include "machine/dma_controller.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "device_rig.h"

namespace {

using machine_testing::AddressPort;
using machine_testing::CountPort;
using machine_testing::DmaRig;
using machine_testing::kAllMasksPort;
using machine_testing::kAutoInitBit;
using machine_testing::kClearMasksPort;
using machine_testing::kDecrementBit;
using machine_testing::kFlipFlopPort;
using machine_testing::kMaskBit;
using machine_testing::kMaskPort;
using machine_testing::kMasterClearPort;
using machine_testing::kModePort;
using machine_testing::kPagePorts;
using machine_testing::kStatusPort;

class DmaControllerTest : public ::testing::Test, protected DmaRig {
 protected:
  // Takes `n` bytes on the channel; stops early when one is refused.
  std::vector<std::uint8_t> Take(int channel, std::size_t n) {
    // A result shorter than `n` is how a test sees that the channel stopped, so running out is no
    // failure here.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < n; ++i) {
      const auto byte = dma.RequestByte(channel);
      if (!byte)
        break;
      bytes.push_back(*byte);
    }
    return bytes;
  }
};

TEST_F(DmaControllerTest, FlipFlopSelectsLowThenHighByte) {
  bus.Out(kFlipFlopPort, 0);
  bus.Out(AddressPort(2), 0x34);
  bus.Out(AddressPort(2), 0x12);
  EXPECT_EQ(dma.current_address(2), 0x1234);
  // Two writes have already brought the flip-flop back to the low byte; clearing it again keeps
  // the read from depending on that.
  bus.Out(kFlipFlopPort, 0);
  EXPECT_EQ(ReadPair(AddressPort(2)), 0x1234);
}

TEST_F(DmaControllerTest, FlipFlopIsSharedByEveryRegisterAndMovedByReads) {
  bus.Out(kFlipFlopPort, 0);
  bus.Out(AddressPort(1), 0x78);  // low byte of channel 1's address
  bus.Out(CountPort(3), 0x56);    // so this is the high byte of channel 3's count
  EXPECT_EQ(dma.current_address(1), 0x0078);
  EXPECT_EQ(dma.current_count(3), 0x5600);
  // The two writes above leave the pointer at the low byte. This read moves it to the high one, so
  // 0xAB lands there and the untouched low byte stays 0.
  bus.In(CountPort(0));           // a read moves the pointer as well: low
  bus.Out(AddressPort(0), 0xAB);  // high
  EXPECT_EQ(dma.current_address(0), 0xAB00);
}

TEST_F(DmaControllerTest, ClearingTheFlipFlopRealignsAHalfWrittenRegister) {
  bus.Out(CountPort(1), 0xEE);  // a stray access leaves the pointer at the high byte
  // Without this the next byte would go to the high half, and the count would come out as 0x3412.
  bus.Out(kFlipFlopPort, 0);
  bus.Out(CountPort(1), 0x34);
  bus.Out(CountPort(1), 0x12);
  EXPECT_EQ(dma.current_count(1), 0x1234);
}

TEST_F(DmaControllerTest, MasterClearMasksEveryChannelAndClearsTheFlipFlop) {
  bus.Out(kClearMasksPort, 0);
  for (int channel = 0; channel < 4; ++channel)
    EXPECT_FALSE(dma.masked(channel));
  // A single write leaves the pointer at the high byte, so 0x22 reaches the low byte below only if
  // the master clear has reset it.
  bus.Out(AddressPort(0), 0x11);
  bus.Out(kMasterClearPort, 0);
  for (int channel = 0; channel < 4; ++channel)
    EXPECT_TRUE(dma.masked(channel));
  bus.Out(AddressPort(0), 0x22);
  EXPECT_EQ(dma.current_address(0), 0x0022);
}

TEST_F(DmaControllerTest, MaskRegistersSetAndClearChannels) {
  for (int channel = 0; channel < 4; ++channel)
    EXPECT_TRUE(dma.masked(channel)) << "power-on";
  // The low two bits pick the channel and kMaskBit says whether to mask it; a bare channel number
  // unmasks.
  bus.Out(kMaskPort, 2);
  EXPECT_FALSE(dma.masked(2));
  EXPECT_TRUE(dma.masked(1));
  bus.Out(kMaskPort, kMaskBit | 2);
  EXPECT_TRUE(dma.masked(2));
  // This port sets the four masks at once, one bit a channel: 0b1010 masks 1 and 3, and frees
  // channel 2, which was masked just above.
  bus.Out(kAllMasksPort, 0b1010);
  EXPECT_FALSE(dma.masked(0));
  EXPECT_TRUE(dma.masked(1));
  EXPECT_FALSE(dma.masked(2));
  EXPECT_TRUE(dma.masked(3));
}

TEST_F(DmaControllerTest, PageRegistersReadBackAndFeedTheirChannels) {
  // All sixteen ports are written before the first is read, each with its own value, so two ports
  // sharing one latch would show. The four that feed channels are tried separately below.
  for (std::uint16_t port = 0x80; port <= 0x8F; ++port) {
    bus.Out(port, static_cast<std::uint8_t>(port ^ 0x5A));
  }
  for (std::uint16_t port = 0x80; port <= 0x8F; ++port) {
    EXPECT_EQ(bus.In(port), static_cast<std::uint8_t>(port ^ 0x5A)) << port;
  }
  for (int channel = 0; channel < 4; ++channel) {
    bus.Out(kPagePorts[channel], static_cast<std::uint8_t>(channel + 1));
    EXPECT_EQ(dma.page(channel), channel + 1);
  }
}

TEST_F(DmaControllerTest, CountOfNMovesNPlusOneBytesThenReadsFFFFAndMasksItself) {
  // The physical address splits into page 0x02 and address 0x3450. The mode then reads 0x49, the
  // rig's default 0x48 with channel 1 in its low bits.
  const std::uint32_t buffer = 0x23450;
  Fill(buffer, 8);
  Program(1, buffer, 4);
  EXPECT_EQ(dma.mode(1), 0x49);
  EXPECT_EQ(dma.page(1), 0x02);

  std::vector<std::uint16_t> counts;
  // A count of 4 means five bytes. Reading the count between requests is in order because each
  // pair of reads returns the flip-flop to the low byte.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(dma.RequestByte(1).has_value());
    counts.push_back(ReadCount(1));
  }
  EXPECT_EQ(counts, (std::vector<std::uint16_t>{3, 2, 1, 0, 0xFFFF}));
  EXPECT_TRUE(dma.masked(1));
  EXPECT_FALSE(dma.RequestByte(1).has_value());
  EXPECT_EQ(ReadCount(1), 0xFFFF);
  // 0x3450 plus the five bytes moved is 0x3455; the refused sixth request has not advanced it.
  EXPECT_EQ(ReadPair(AddressPort(1)), 0x3455);
}

TEST_F(DmaControllerTest, BytesComeFromPageAndAddressInOrder) {
  const std::uint32_t buffer = 0x51230;
  Fill(buffer, 16);
  Program(3, buffer, 15);
  std::vector<std::uint8_t> expected(16);
  memory.Read(buffer, expected.data(), expected.size());
  // Twenty bytes are asked for, but a count of 15 ends the transfer after 16.
  EXPECT_EQ(Take(3, 20), expected);
}

TEST_F(DmaControllerTest, TerminalCountSetsStatusBitClearedByReading) {
  // With a count of 0 the first byte already reaches the terminal count. The status holds one bit
  // a channel, so channel 2 shows as 4.
  Program(2, 0x30000, 0);
  EXPECT_EQ(bus.In(kStatusPort), 0);
  ASSERT_TRUE(dma.RequestByte(2).has_value());
  EXPECT_EQ(bus.In(kStatusPort), 1 << 2);
  EXPECT_EQ(bus.In(kStatusPort), 0);
}

TEST_F(DmaControllerTest, AutoInitReloadsBaseValuesAndStaysUnmasked) {
  const std::uint32_t buffer = 0x40000;
  Fill(buffer, 3);
  Program(0, buffer, 2, machine_testing::kSingleReadMode | kAutoInitBit);
  // A count of 2 gives three bytes, 3, 10 and 17 from Fill. The third reloads count 2 and address
  // 0x0000, so the next three requests repeat them.
  const std::vector<std::uint8_t> first = Take(0, 3);
  EXPECT_FALSE(dma.masked(0));
  EXPECT_EQ(ReadCount(0), 2);
  EXPECT_EQ(ReadPair(AddressPort(0)), 0x0000);
  EXPECT_EQ(Take(0, 3), first);
}

TEST_F(DmaControllerTest, AddressWrapsInsideItsPageAndThePageNeverAdvances) {
  memory.Write(0x2FFFE, 0xA1);
  memory.Write(0x2FFFF, 0xA2);
  memory.Write(0x20000, 0xA3);
  // This marker lies where a carry into the page would lead; the third byte has to come from
  // 0x20000 instead.
  memory.Write(0x30000, 0xEE);
  Program(1, 0x2FFFE, 2);
  EXPECT_EQ(Take(1, 3), (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(dma.page(1), 0x02);
  EXPECT_EQ(dma.current_address(1), 0x0001);
}

TEST_F(DmaControllerTest, DecrementModeRunsDownAndWrapsToo) {
  memory.Write(0x20001, 0xB1);
  memory.Write(0x20000, 0xB2);
  memory.Write(0x2FFFF, 0xB3);
  // The addresses run 0x0001, 0x0000, 0xFFFF, all on page 2, so the third byte comes from the top
  // of the page.
  Program(1, 0x20001, 2, machine_testing::kSingleReadMode | kDecrementBit);
  EXPECT_EQ(Take(1, 3), (std::vector<std::uint8_t>{0xB1, 0xB2, 0xB3}));
}

TEST_F(DmaControllerTest, MaskedChannelMovesNothing) {
  Program(1, 0x20000, 10);
  // Program ends by unmasking the channel, so the mask has to be set after it.
  bus.Out(kMaskPort, kMaskBit | 1);
  EXPECT_FALSE(dma.CanTransfer(1));
  EXPECT_FALSE(dma.RequestByte(1).has_value());
  EXPECT_EQ(ReadCount(1), 10);
  EXPECT_EQ(ReadPair(AddressPort(1)), 0x0000);
}

TEST_F(DmaControllerTest, ChannelsTheControllerLacksMoveNothing) {
  // With the four real masks cleared, a refusal below comes from the channel number and not from a
  // mask left on.
  bus.Out(kClearMasksPort, 0);
  for (int channel : {-1, 4, 5, 7, 1000}) {
    EXPECT_FALSE(dma.CanTransfer(channel)) << channel;
    EXPECT_FALSE(dma.RequestByte(channel).has_value()) << channel;
    EXPECT_TRUE(dma.masked(channel)) << channel;
  }
}

TEST_F(DmaControllerTest, VerifyTransferCountsWithoutHandingOverMemory) {
  memory.Write(0x20000, 0x42);
  Program(1, 0x20000, 0, 0x40);  // single mode, verify
  // The byte handed over is 0xFF and not the 0x42 in memory, yet the count still runs from 0 to
  // 0xFFFF.
  EXPECT_EQ(dma.RequestByte(1), std::optional<std::uint8_t>(0xFF));
  EXPECT_EQ(ReadCount(1), 0xFFFF);
}

TEST_F(DmaControllerTest, UnknownRegistersReadAsEmptyBus) {
  for (std::uint16_t port : {kMaskPort, kModePort, kFlipFlopPort, kClearMasksPort}) {
    EXPECT_EQ(bus.In(port), 0xFF) << port;
  }
}

// A device on a request line sees the controller before each access and after each write.
class CountingDevice final : public machine::DmaDevice {
 public:
  void RunToPresent() override { ++calls; }
  int calls = 0;
};

TEST_F(DmaControllerTest, ConnectedDevicesCatchUpAroundAccesses) {
  CountingDevice device;
  dma.Connect(device);
  dma.Connect(device);  // once only
  bus.In(CountPort(1));
  // A read makes one call, before the access. The write below makes two, before and after it,
  // which brings the total to 3; a device entered twice would count double.
  EXPECT_EQ(device.calls, 1);
  bus.Out(kMaskPort, 1);
  EXPECT_EQ(device.calls, 3);
  // The controller belongs to the fixture and outlives this local device, so the device has to be
  // taken off before it goes.
  dma.Disconnect(device);
  bus.Out(kMaskPort, 1);
  EXPECT_EQ(device.calls, 3);
}

// Whatever the ports were told, what they read back is what the controller holds, a request
// is served exactly when the channel can transfer, and channels the chip lacks stay empty.
TEST_F(DmaControllerTest, ArbitraryPortTrafficKeepsTheControllerSound) {
  // The fixed seed repeats the same traffic on each run, so a failure can be replayed. The upper
  // half of the state is used, since the low bits of such a generator repeat after short cycles.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int served = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t r = next();
    const std::uint16_t port = static_cast<std::uint16_t>(r % 2 == 0 ? r % 0x10 : 0x80 + r % 0x10);
    // Bit 8 chooses between writing and reading, and bit 9 below decides whether a request
    // follows; the port comes from lower bits of the same draw.
    if (r & 0x100) {
      bus.Out(port, static_cast<std::uint8_t>(next()));
    } else if (port < AddressPort(machine::DmaController::kChannels)) {
      const int channel = port / 2;
      const std::uint16_t word =
          port % 2 == 0 ? dma.current_address(channel) : dma.current_count(channel);
      const std::uint8_t byte = bus.In(port);
      // The test does not track which half the flip-flop points at, so either byte of the register
      // will do.
      ASSERT_TRUE(byte == (word & 0xFF) || byte == word >> 8) << "port " << port;
    } else {
      bus.In(port);
    }
    if (r & 0x200) {
      // The range is -1 to 7, which takes in channels the controller lacks on both sides.
      const int channel = static_cast<int>(next() % 9) - 1;
      // This is asked before the request, because serving the byte may reach the terminal count
      // and mask the channel.
      const bool can_transfer = dma.CanTransfer(channel);
      ASSERT_EQ(dma.RequestByte(channel).has_value(), can_transfer) << "channel " << channel;
      served += can_transfer ? 1 : 0;
    }
    for (int channel = 0; channel < machine::DmaController::kChannels; ++channel) {
      ASSERT_EQ(bus.In(kPagePorts[channel]), dma.page(channel));
      ASSERT_FALSE(dma.CanTransfer(channel) && dma.masked(channel));
      const bool auto_init = (dma.mode(channel) & kAutoInitBit) != 0;
      // An auto-init channel starts over, so its run has no end and is given as the largest value.
      // Otherwise it is the count plus one: 1 for a count of 0, and 65536 for 0xFFFF.
      ASSERT_EQ(dma.BytesToTerminalCount(channel),
                auto_init ? std::numeric_limits<std::uint32_t>::max()
                          : std::uint32_t{dma.current_count(channel)} + 1);
    }
    for (const int channel : {-1, machine::DmaController::kChannels}) {
      ASSERT_TRUE(dma.masked(channel));
      ASSERT_FALSE(dma.CanTransfer(channel));
      ASSERT_EQ(dma.current_address(channel), 0);
      ASSERT_EQ(dma.current_count(channel), 0);
      ASSERT_EQ(dma.BytesToTerminalCount(channel), 0u);
    }
  }
  // If no request had been served, the checks above would have passed without testing a transfer.
  EXPECT_GT(served, 0) << "the traffic never let a request through";
}

}  // namespace

// Peek foretells exactly what the same number of requests then delivers, and moves nothing.
struct PeekCase {
  const char* name;
  int channel;
  std::uint32_t physical;
  std::uint16_t count;
  std::uint8_t mode;
  std::size_t max_bytes;
  // Whichever comes first, the terminal count (count + 1 bytes) or max_bytes; 0 when the channel
  // may not transfer.
  std::size_t expected_bytes;
  bool masked = false;
  bool controller_disabled = false;
};

class PeekTest : public DmaControllerTest, public ::testing::WithParamInterface<PeekCase> {};

TEST_P(PeekTest, ForetellsTheRequestsWithoutMovingAnything) {
  const PeekCase& c = GetParam();
  // The whole 64 KB page is filled, because a transfer that wraps goes on at the other end of the
  // same page.
  Fill(c.physical & 0xF0000, 0x10000);
  // Channel 5 programs channel 1 here, so the missing channel must refuse although the one sharing
  // its low two bits is ready.
  Program(c.channel & 3, c.physical, c.count, c.mode);
  if (c.masked)
    bus.Out(kMaskPort, static_cast<std::uint8_t>(kMaskBit | c.channel));
  // Written to, the status port is the 8237's command register, where bit 2 turns the controller
  // off.
  if (c.controller_disabled)
    bus.Out(kStatusPort, 0x04);
  const int channel = c.channel;
  const std::uint16_t address = dma.current_address(channel);
  const std::uint16_t count = dma.current_count(channel);

  std::vector<std::uint8_t> peeked(3, 0x99);  // replaced, not appended to
  dma.Peek(channel, c.max_bytes, &peeked);
  EXPECT_EQ(peeked.size(), c.expected_bytes);
  EXPECT_EQ(dma.current_address(channel), address);
  EXPECT_EQ(dma.current_count(channel), count);
  EXPECT_EQ(dma.masked(channel), c.masked || channel > 3);
  // The status has to be read before Take below, which may reach a terminal count itself.
  EXPECT_EQ(bus.In(kStatusPort), 0) << "no terminal count was reached";
  EXPECT_EQ(Take(channel, c.max_bytes), peeked);
}

// Requests served in a row leave the channel, the status and the bytes as the same
// requests one by one do.
TEST_P(PeekTest, RequestsInARowServeAsOneByOne) {
  const PeekCase& c = GetParam();
  // The second rig gets the same memory and the same port writes, so a difference afterwards comes
  // from the way the bytes were requested.
  machine_testing::DmaRig one_by_one;
  for (machine_testing::DmaRig* rig : {static_cast<machine_testing::DmaRig*>(this), &one_by_one}) {
    rig->Fill(c.physical & 0xF0000, 0x10000);
    rig->Program(c.channel & 3, c.physical, c.count, c.mode);
    if (c.masked)
      rig->bus.Out(kMaskPort, static_cast<std::uint8_t>(kMaskBit | c.channel));
    if (c.controller_disabled)
      rig->bus.Out(kStatusPort, 0x04);
  }
  const int channel = c.channel;
  // Beyond the terminal count too, where a single-cycle channel stops.
  const std::size_t asked = c.max_bytes + 3;
  std::vector<std::uint8_t> bytes = {0x99};  // appended to
  const std::size_t served = dma.RequestBytes(channel, asked, &bytes);
  // The returned number counts the bytes added, without the 0x99 that was there before.
  EXPECT_EQ(served, bytes.size() - 1);
  std::vector<std::uint8_t> expected = {0x99};
  for (std::size_t i = 0; i < asked; ++i) {
    const auto byte = one_by_one.dma.RequestByte(channel);
    if (!byte)
      break;
    expected.push_back(*byte);
  }
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(dma.current_address(channel), one_by_one.dma.current_address(channel));
  EXPECT_EQ(dma.current_count(channel), one_by_one.dma.current_count(channel));
  EXPECT_EQ(dma.masked(channel), one_by_one.dma.masked(channel));
  // Reading the status clears it, so each rig is read once and the two results are compared
  // directly.
  EXPECT_EQ(bus.In(kStatusPort), one_by_one.bus.In(kStatusPort));
}

// From 0x2FFFE a count of 5 gives two bytes below the wrap and four after it. Counting down from
// 0x20001 with a count of 4 visits addresses 1, 0, 0xFFFF, 0xFFFE and 0xFFFD. The auto-init case
// loops over three bytes, so its ten pass the reload three times and end on the first byte of a
// fourth round.
INSTANTIATE_TEST_SUITE_P(
    Channels, PeekTest,
    ::testing::Values(
        PeekCase{"StopsAtTheTerminalCount", 1, 0x23450, 15, machine_testing::kSingleReadMode, 100,
                 16},
        PeekCase{"StopsAtMaxBytes", 1, 0x23450, 15, machine_testing::kSingleReadMode, 5, 5},
        PeekCase{"WrapsInsideThePage", 1, 0x2FFFE, 5, machine_testing::kSingleReadMode, 100, 6},
        PeekCase{"Decrements", 3, 0x20001, 4,
                 machine_testing::kSingleReadMode | machine_testing::kDecrementBit, 100, 5},
        PeekCase{"AutoInitStartsAgainFromTheBase", 0, 0x40000, 2,
                 machine_testing::kSingleReadMode | machine_testing::kAutoInitBit, 10, 10},
        PeekCase{"VerifyHandsOverAnIdleBus", 2, 0x30000, 3, 0x40, 100, 4},
        PeekCase{"MaskedChannelGivesNothing", 1, 0x23450, 15, machine_testing::kSingleReadMode, 100,
                 0, true},
        PeekCase{"DisabledControllerGivesNothing", 1, 0x23450, 15, machine_testing::kSingleReadMode,
                 100, 0, false, true},
        PeekCase{"MissingChannelGivesNothing", 5, 0x23450, 15, machine_testing::kSingleReadMode,
                 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });
