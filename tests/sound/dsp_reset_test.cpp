/*
 * Checks how ResetDsp looks for a DSP at the base port: it pulses the reset port, reads the status
 * twice and, if a byte is waiting, reads it from the data port. -1 means the DSP answered and 0
 * that it did not. The first test follows every access on the fixture's own card, while the second
 * puts a FakeDsp on the same ports to choose the status.
 */
#include "sound/dsp_reset.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/port_bus.h"
#include "sound_fixture.h"
#include "support/fake_dsp.h"

namespace {

using Kind = machine::PortAccess::Kind;
using testing_support::FakeDsp;

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint16_t kResetPort = kBase + FakeDsp::kResetOffset;
constexpr std::uint16_t kReadDataPort = kBase + FakeDsp::kReadDataOffset;
constexpr std::uint16_t kReadStatusPort = kBase + FakeDsp::kReadStatusOffset;

// The fixture's card sits at kBase, and SbBase names it.
using DspResetTest = testing_support::SoundFixture;

TEST_F(DspResetTest, ResetPulsesTheResetPortAndReadsTheAnswer) {
  EXPECT_EQ(sound::ResetDsp(rt_), -1);

  // Has to stop the test on a mismatch, since the loop and the checks below index the trace up to
  // 8.
  ASSERT_EQ(trace_.size(), 9u);
  // The four reads of the reset port between writing 1 and writing 0 stretch the pulse. Their
  // values are not checked.
  const std::vector<std::pair<Kind, std::uint16_t>> expected = {
      {Kind::kOut, kResetPort},     {Kind::kIn, kResetPort},      {Kind::kIn, kResetPort},
      {Kind::kIn, kResetPort},      {Kind::kIn, kResetPort},      {Kind::kOut, kResetPort},
      {Kind::kIn, kReadStatusPort}, {Kind::kIn, kReadStatusPort}, {Kind::kIn, kReadDataPort}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(trace_[i].kind, expected[i].first) << "access " << i;
    EXPECT_EQ(trace_[i].port, expected[i].second) << "access " << i;
  }
  EXPECT_EQ(trace_[0].value, 1);
  EXPECT_EQ(trace_[5].value, 0);
  // 0xAA is the byte a Sound Blaster DSP puts out once its reset is complete.
  EXPECT_EQ(trace_[8].value, 0xAA);
}

struct StatusCase {
  std::uint8_t status;
  int result;
  bool data_read;
};

class ResetStatusTest : public testing_support::SoundFixture,
                        public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ResetStatusTest, SecondStatusReadDecidesWhetherTheDataPortIsRead) {
  FakeDsp dsp(kBase, 1, GetParam().status);
  // Covers the 16 ports from 0x220 to 0x22F, so the fake answers instead of the fixture's card.
  machine_.bus().Map(kBase, kBase + 0xF, dsp);

  EXPECT_EQ(sound::ResetDsp(rt_), GetParam().result);

  // Without the data read the trace ends at the second status read, 8 accesses in all. The test
  // for an empty trace keeps back() from being called on nothing.
  const bool data_read = !trace_.empty() && trace_.back().port == kReadDataPort;
  EXPECT_EQ(data_read, GetParam().data_read);
  EXPECT_EQ(trace_.size(), GetParam().data_read ? 9u : 8u);
}

// Only bit 7 counts: 0x7F has all the other bits set and still means no data, while 0x80 alone is
// enough.
INSTANTIATE_TEST_SUITE_P(Statuses, ResetStatusTest,
                         ::testing::Values(StatusCase{0x7F, 0, false}, StatusCase{0x00, 0, false},
                                           StatusCase{0x80, -1, true}, StatusCase{0xFF, -1, true}));

}  // namespace
