/*
 * Checks how DspWrite hands one byte to the card's command port: the value is cut to eight bits,
 * held back while the status shows busy, and given up with DspTimeout if busy never clears. Where
 * a test needs a chosen busy time, it maps a FakeCommandPort over the port and judges by the bytes
 * and times recorded there. The fixture's trace adds the order of reads and writes, and times are
 * machine time.
 */
#include "sound/dsp.h"

#include <gtest/gtest.h>

#include "sound_fixture.h"

namespace sound {
namespace {

using testing_support::FakeCommandPort;
using Kind = machine::PortAccess::Kind;

using testing_support::kCommandPort;

class DspWriteTest : public testing_support::SoundFixture {
 protected:
  // Puts a fake in front of the card's command port.
  FakeCommandPort& FakeReadyAt(std::uint64_t micros) {
    // `micros` is an absolute machine time, not a delay: status reads give 0xFF before it and 0x7F
    // from it on.
    fake_.emplace(host_.clock, micros);
    machine_.bus().Map(kCommandPort, kCommandPort, *fake_);
    return *fake_;
  }

  std::optional<FakeCommandPort> fake_;
};

struct LowByteCase {
  int value;
  std::uint8_t sent;
};

class DspWriteLowByteTest : public DspWriteTest,
                            public ::testing::WithParamInterface<LowByteCase> {};

TEST_P(DspWriteLowByteTest, SendsOnlyTheLowEightBits) {
  FakeCommandPort& port = FakeReadyAt(0);
  DspWrite(rt_, GetParam().value);
  EXPECT_EQ(port.written, std::vector<std::uint8_t>{GetParam().sent});
}

// 0x1D3 is 467, and 467 - 256 = 211, so the first two cases must send the same byte.
INSTANTIATE_TEST_SUITE_P(Values, DspWriteLowByteTest,
                         ::testing::Values(LowByteCase{0x1D3, 0xD3}, LowByteCase{211, 0xD3},
                                           LowByteCase{0x40, 0x40}, LowByteCase{0x100, 0x00},
                                           LowByteCase{-1, 0xFF}));

TEST_F(DspWriteTest, ReadyDspTakesTheByteAfterOneStatusRead) {
  DspWrite(rt_, 0x40);
  const std::vector<machine::PortAccess> expected{{Kind::kIn, kCommandPort, 0x7F},
                                                  {Kind::kOut, kCommandPort, 0x40}};
  EXPECT_EQ(trace_, expected);
}

TEST_F(DspWriteTest, BusyDspGetsTheByteOnlyOnceItIsReady) {
  constexpr std::uint64_t kReadyAt = 50'000;
  FakeCommandPort& port = FakeReadyAt(kReadyAt);
  DspWrite(rt_, 0x14);
  ASSERT_EQ(port.written, std::vector<std::uint8_t>{0x14});
  EXPECT_GE(port.write_times[0], kReadyAt);
  EXPECT_LT(port.write_times[0], kDspWriteTimeoutMicros + 100);
  // Every status read but the last one saw the busy bit.
  ASSERT_GE(trace_.size(), 2u);
  // The last two entries are the read that found the DSP ready and the write, so a trace of five
  // leaves indices 0 to 2 to check.
  for (std::size_t i = 0; i + 2 < trace_.size(); ++i) {
    EXPECT_EQ(trace_[i].kind, Kind::kIn);
    EXPECT_EQ(trace_[i].value & kDspBusyBit, kDspBusyBit);
  }
}

TEST_F(DspWriteTest, StuckDspTimesOutAfterAHundredMillisecondsWithoutWriting) {
  FakeCommandPort& port = FakeReadyAt(FakeCommandPort::kNever);
  const std::uint64_t start = Now();
  EXPECT_THROW(DspWrite(rt_, 0x40), DspTimeout);
  EXPECT_TRUE(port.written.empty());
  EXPECT_GE(Now() - start, kDspWriteTimeoutMicros);
  EXPECT_LT(Now() - start, kDspWriteTimeoutMicros + 100);
}

TEST_F(DspWriteTest, BusyDspIsWaitedForNotSpunOn) {
  // The wait blocks until the deadline when no device event comes: a handful of reads, not
  // one read per microsecond of the time-out.
  FakeReadyAt(FakeCommandPort::kNever);
  EXPECT_THROW(DspWrite(rt_, 0x40), DspTimeout);
  // The trace holds reads and writes alike, so its size bounds the number of status reads.
  EXPECT_LT(trace_.size(), 10u);
}

}  // namespace
}  // namespace sound
