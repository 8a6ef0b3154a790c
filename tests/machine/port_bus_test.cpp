/*
 * Checks how the port bus sends reads and writes to the devices mapped on it. Fixed devices answer
 * with a known byte and record writes, which shows who was reached; a tap and the test clock show
 * that the bus reports and times accesses.
 */
#include "machine/port_bus.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "machine/clock.h"

namespace {

using machine::PortAccess;

// Answers every port with a fixed byte and remembers what was written.
class FixedDevice final : public machine::PortDevice {
 public:
  explicit FixedDevice(std::uint8_t answer) : answer_(answer) {}
  std::uint8_t In(std::uint16_t) override { return answer_; }
  void Out(std::uint16_t port, std::uint8_t value) override { written[port] = value; }
  std::map<std::uint16_t, std::uint8_t> written;

 private:
  std::uint8_t answer_;
};

class PortBusTest : public ::testing::Test {
 protected:
  machine::TestClock clock_;
  machine::PortBus bus_{clock_};
};

TEST_F(PortBusTest, UnclaimedPortsReadAsEmptyBusAndIgnoreWrites) {
  FixedDevice device(0x12);
  // Both ends of the range belong to the device, so the test tries 0x100 and 0x10F and their
  // neighbours outside.
  bus_.Map(0x100, 0x10F, device);
  bus_.Out(0x0FF, 1);
  bus_.Out(0x110, 2);
  EXPECT_TRUE(device.written.empty());
  EXPECT_EQ(bus_.In(0x0FF), machine::PortBus::kEmptyBus);
  EXPECT_EQ(bus_.In(0x110), machine::PortBus::kEmptyBus);
  EXPECT_EQ(bus_.In(0x100), 0x12);
  EXPECT_EQ(bus_.In(0x10F), 0x12);
}

TEST_F(PortBusTest, LaterClaimTakesPrecedence) {
  FixedDevice wide(0x11);
  FixedDevice narrow(0x22);
  bus_.Map(0x00, 0xFF, wide);
  // Covers only part of the earlier range; ports on either side must still reach the wide device.
  bus_.Map(0x80, 0x8F, narrow);
  EXPECT_EQ(bus_.In(0x7F), 0x11);
  EXPECT_EQ(bus_.In(0x80), 0x22);
  EXPECT_EQ(bus_.In(0x90), 0x11);
  bus_.Out(0x85, 9);
  EXPECT_EQ(narrow.written.count(0x85), 1u);
  EXPECT_EQ(wide.written.count(0x85), 0u);
}

TEST_F(PortBusTest, TapSeesEveryAccessInOrderWithItsValue) {
  FixedDevice device(0x5A);
  bus_.Map(0x220, 0x22F, device);
  std::vector<PortAccess> seen;
  bus_.SetTap([&](const PortAccess& access) { seen.push_back(access); });
  bus_.Out(0x226, 1);
  bus_.In(0x22E);
  bus_.In(0x300);
  // Removes the tap, so the write that follows must be missing from the list.
  bus_.SetTap(nullptr);
  bus_.Out(0x226, 0);
  const std::vector<PortAccess> expected = {
      {PortAccess::Kind::kOut, 0x226, 1},
      {PortAccess::Kind::kIn, 0x22E, 0x5A},
      {PortAccess::Kind::kIn, 0x300, 0xFF},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(PortBusTest, EveryAccessTicksTheTestClock) {
  bus_.In(0x10);
  bus_.Out(0x10, 0);
  bus_.In(0x10);
  // One microsecond for each of the three accesses, whether read or write and though no device is
  // mapped.
  EXPECT_EQ(clock_.NowMicros(), 3u);
  clock_.AdvanceTo(2);  // never backwards
  EXPECT_EQ(clock_.NowMicros(), 3u);
}

}  // namespace
