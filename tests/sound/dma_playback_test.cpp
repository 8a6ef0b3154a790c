/*
 * Follows playback at the port level on a simulated Sound Blaster and 8237 DMA controller.
 * StartDmaPlayback programs the controller and the DSP and leaves the channel's count port in
 * DmaCountPort, which DmaDone then polls. PlayClip plays what LoadClip left in the buffer, from
 * speaker on to speaker off, and gives up when the DSP or the transfer stalls. The tests judge all
 * this by the recorded port accesses, the samples and the simulated clock, and some put a fake
 * device on a port to force a state.
 */
#include "sound/playback.h"

#include <gtest/gtest.h>

#include "sound/clip.h"
#include "sound_fixture.h"

namespace sound {
namespace {

using testing_support::ClipBytes;
using testing_support::FakeCommandPort;
using Kind = machine::PortAccess::Kind;

using testing_support::kCommandPort;
using testing_support::kFirstCardPort;
// The exact value is 45.35, but the card counts in whole microseconds, so a clip plays slightly
// faster than the rate asked for.
constexpr std::uint64_t kMicrosPerByte = 45;  // 22050 a second gives time constant 211
// Time granted beyond the clip's own playing time before a transfer that does not end is given up.
constexpr std::uint64_t kGraceMicros = 1'000'000;

machine::PortAccess Out(std::uint16_t port, std::uint8_t value) {
  return {Kind::kOut, port, value};
}

using PlaybackTest = testing_support::SoundFixture;

struct ChannelCase {
  std::int16_t channel;
  std::vector<machine::PortAccess> writes;
  std::int16_t count_port;
};

class ChannelProgrammingTest : public PlaybackTest,
                               public ::testing::WithParamInterface<ChannelCase> {};

// The order is what the 8237 needs. Writing channel + 4 to 0x0A masks the channel, and 0x0C clears
// the flip-flop so that the next byte counts as a low one. Mode, address, page and count follow,
// and the channel is unmasked last, so it cannot run half programmed. For channel 3 the mode is
// 0x48 + 3 = 0x4B, the address port 2 * 3 = 6 and the count port 7. The page ports follow no such
// formula.
TEST_P(ChannelProgrammingTest, ProgramsThe8237InOrder) {
  rt_.vars.SbDma = GetParam().channel;
  StartDmaPlayback(rt_, 0x2345, 0, 0x1234, 22050);
  EXPECT_EQ(Writes(kFirstCardPort), GetParam().writes);
  EXPECT_EQ(rt_.vars.DmaCountPort, GetParam().count_port);
}

// Buffer at 0x2345:0000 (physical 0x23450) and length 0x1234 on each channel.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelProgrammingTest,
    ::testing::Values(
        ChannelCase{0,
                    {Out(0x0A, 4), Out(0x0C, 0), Out(0x0B, 0x48), Out(0x00, 0x50), Out(0x00, 0x34),
                     Out(0x87, 0x02), Out(0x01, 0x34), Out(0x01, 0x12), Out(0x0A, 0)},
                    0x01},
        ChannelCase{1,
                    {Out(0x0A, 5), Out(0x0C, 0), Out(0x0B, 0x49), Out(0x02, 0x50), Out(0x02, 0x34),
                     Out(0x83, 0x02), Out(0x03, 0x34), Out(0x03, 0x12), Out(0x0A, 1)},
                    0x03},
        ChannelCase{2,
                    {Out(0x0A, 6), Out(0x0C, 0), Out(0x0B, 0x4A), Out(0x04, 0x50), Out(0x04, 0x34),
                     Out(0x81, 0x02), Out(0x05, 0x34), Out(0x05, 0x12), Out(0x0A, 2)},
                    0x05},
        ChannelCase{3,
                    {Out(0x0A, 7), Out(0x0C, 0), Out(0x0B, 0x4B), Out(0x06, 0x50), Out(0x06, 0x34),
                     Out(0x82, 0x02), Out(0x07, 0x34), Out(0x07, 0x12), Out(0x0A, 3)},
                    0x07}));

// The physical address is segment * 16 + offset: 0x9000:0x8000 gives 0x98000, thus low 0x00, high
// 0x80 and page 0x09. 0xFFFF:0xFFFF gives 0x10FFEF, of which 0x0FFEF remains once bit 20 is
// dropped.
struct AddressCase {
  std::int32_t segment;
  std::int32_t offset;
  std::uint8_t low;
  std::uint8_t high;
  std::uint8_t page;
};

class BufferAddressTest : public PlaybackTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(BufferAddressTest, SplitsThePhysicalAddressIntoAddressAndPage) {
  const AddressCase& c = GetParam();
  StartDmaPlayback(rt_, c.segment, c.offset, 0, 22050);
  // 0x02 and 0x83 are the address and page ports of channel 1, so this test relies on the
  // fixture's SbDma being 1.
  EXPECT_EQ(WritesTo(0x02), (std::vector<std::uint8_t>{c.low, c.high}));
  EXPECT_EQ(WritesTo(0x83), std::vector<std::uint8_t>{c.page});
}

INSTANTIATE_TEST_SUITE_P(Addresses, BufferAddressTest,
                         ::testing::Values(AddressCase{0x2345, 0, 0x50, 0x34, 0x02},
                                           AddressCase{0x1000, 0xFFFF, 0xFF, 0xFF, 0x01},
                                           AddressCase{0x9000, 0x8000, 0x00, 0x80, 0x09},
                                           // Bit 20 of the sum is not the page's to hold.
                                           AddressCase{0xFFFF, 0x0010, 0x00, 0x00, 0x00},
                                           AddressCase{0xFFFF, 0xFFFF, 0xEF, 0xFF, 0x00}));

struct RateCase {
  std::int32_t rate;
  std::uint8_t time_constant;
};

class TimeConstantTest : public PlaybackTest, public ::testing::WithParamInterface<RateCase> {};

// 0x40 announces the time constant and 0x14 starts 8-bit single-cycle output. The length follows
// with its low byte first, one less than the number of bytes to play.
TEST_P(TimeConstantTest, SendsRateThenSingleCycleOutputWithTheLength) {
  StartDmaPlayback(rt_, 0x2345, 0, 0x1234, GetParam().rate);
  EXPECT_EQ(WritesTo(kCommandPort),
            (std::vector<std::uint8_t>{0x40, GetParam().time_constant, 0x14, 0x34, 0x12}));
}

// The division drops its remainder: 1,000,000 / 11025 gives 90, and 256 - 90 = 166 = 0xA6. A rate
// of 8000 gives 125 and so 131 = 0x83.
INSTANTIATE_TEST_SUITE_P(Rates, TimeConstantTest,
                         ::testing::Values(RateCase{22050, 0xD3},  // 1,000,000 / 22050 = 45
                                           RateCase{11025, 0xA6}, RateCase{8000, 0x83},
                                           RateCase{1'000'000, 0xFF},
                                           // 256 - 0: only the low 8 bits are sent.
                                           RateCase{2'000'000, 0x00}));

TEST_F(PlaybackTest, EveryDspByteWaitsForTheWriteStatus) {
  StartDmaPlayback(rt_, 0x2345, 0, 0x1234, 22050);
  std::size_t dsp_writes = 0;
  for (std::size_t i = 0; i < trace_.size(); ++i) {
    if (trace_[i].port != kCommandPort || trace_[i].kind != Kind::kOut)
      continue;
    ++dsp_writes;
    // Without this guard, a DSP write as the very first access would make i - 1 wrap around and
    // index far outside the trace.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(trace_[i - 1].kind, Kind::kIn);
    EXPECT_EQ(trace_[i - 1].port, kCommandPort);
  }
  // The five are 0x40, the time constant, 0x14 and the two length bytes. The count also keeps the
  // loop from passing with nothing to check.
  EXPECT_EQ(dsp_writes, 5u);
}

// Hands out the bytes of a current count, low byte first, and counts the accesses.
class FakeCount final : public machine::PortDevice {
 public:
  explicit FakeCount(std::uint16_t count) : count_(count) {}
  std::uint8_t In(std::uint16_t) override {
    // The parity of the reads stands in for the flip-flop: the first read gives the low byte, the
    // second the high byte, and so on.
    const bool high = (reads++ % 2) == 1;
    return static_cast<std::uint8_t>(high ? count_ >> 8 : count_ & 0xFF);
  }
  void Out(std::uint16_t, std::uint8_t) override { ++writes; }
  int reads = 0;
  int writes = 0;

 private:
  std::uint16_t count_;
};

struct CountCase {
  std::uint16_t count;
  int done;
};

class DmaDoneTest : public PlaybackTest, public ::testing::WithParamInterface<CountCase> {};

// The 8237 moves one byte more than its count, so 0x0000 still has a byte to go and the end shows
// as 0xFFFF. The rows 0x00FF and 0xFF00 make sure that both bytes are compared.
TEST_P(DmaDoneTest, EndsOnlyWhenTheCountHasSteppedPastZero) {
  FakeCount fake(GetParam().count);
  // Takes the place of the controller's count register for channel 1, so the count stands still at
  // the row's value.
  machine_.bus().Map(0x03, 0x03, fake);
  rt_.vars.DmaCountPort = 0x03;
  EXPECT_EQ(DmaDone(rt_), GetParam().done);
  // Two reads per poll return the flip-flop to its starting state. That is why the next poll gets
  // the low byte first again without a clear.
  EXPECT_EQ(fake.reads, 2);
  EXPECT_EQ(fake.writes, 0);
  EXPECT_TRUE(Writes().empty()) << "no flip-flop clear between polls";
}

INSTANTIATE_TEST_SUITE_P(Counts, DmaDoneTest,
                         ::testing::Values(CountCase{0xFFFF, -1}, CountCase{0x0000, 0},
                                           CountCase{0x00FF, 0}, CountCase{0xFF00, 0},
                                           CountCase{0x1234, 0}));

class PlayClipTest : public PlaybackTest {
 protected:
  // Loads a clip of `size` bytes; returns what it makes playable.
  std::string Load(std::size_t size) {
    const std::string contents = ClipBytes(size);
    dir_.WriteFile("CLIP.WAV", contents);
    // An ASSERT macro would not compile here, as it returns without a value. The returned text
    // matches the buffer for sizes from 44 to 32810; above that the load cuts the clip and this
    // text does not.
    EXPECT_EQ(LoadClip(rt_, rt_.vars.ProgramDir + "CLIP.WAV"), -1);
    return contents.substr(43);
  }
};

// The trace opens with speaker on, so no status read comes before it. At the end, the two count
// reads sit right before speaker off, which leaves no room for a status read there either.
TEST_F(PlayClipTest, SpeakerOnFirstAndOffLastWithoutTheStatusWait) {
  Load(200);
  PlayClip(rt_);
  ASSERT_GE(trace_.size(), 2u);
  EXPECT_EQ(trace_.front(), Out(kCommandPort, 0xD1));
  EXPECT_EQ(trace_.back(), Out(kCommandPort, 0xD3));
  // The poll that ended the wait read 0xFFFF from the channel's count.
  const std::size_t n = trace_.size();
  ASSERT_GE(n, 3u);
  EXPECT_EQ(trace_[n - 3], (machine::PortAccess{Kind::kIn, 0x03, 0xFF}));
  EXPECT_EQ(trace_[n - 2], (machine::PortAccess{Kind::kIn, 0x03, 0xFF}));
  EXPECT_FALSE(machine_.sound_blaster()->speaker_on());
}

TEST_F(PlayClipTest, PlaysExactlyTheClipsBytes) {
  const std::string playable = Load(1000);
  PlayClip(rt_);
  EXPECT_EQ(audio_.samples, testing_support::AsBytes(playable));
}

TEST_F(PlayClipTest, TakesFortyFiveMicrosecondsPerByte) {
  Load(1000);
  const std::uint64_t bytes = static_cast<std::uint64_t>(rt_.vars.ClipLength) + 1;
  const std::uint64_t start = Now();
  PlayClip(rt_);
  const std::uint64_t elapsed = Now() - start;
  // 957 bytes take 43,065 microseconds. The window runs from one byte early to two bytes late.
  EXPECT_GE(elapsed + kMicrosPerByte, bytes * kMicrosPerByte);
  EXPECT_LE(elapsed, bytes * kMicrosPerByte + 2 * kMicrosPerByte);
}

TEST_F(PlayClipTest, StuckDspAbandonsTheCueSilently) {
  Load(1000);
  // This port never reports that it is ready, so the wait before the first DSP byte has to time
  // out.
  FakeCommandPort stuck(host_.clock, FakeCommandPort::kNever);
  machine_.bus().Map(kCommandPort, kCommandPort, stuck);
  const std::uint64_t start = Now();

  PlayClip(rt_);

  EXPECT_GE(Now() - start, 100'000u);
  // Five DSP bytes that each waited 100,000 microseconds would take 500,000, so the first time-out
  // must end the attempt.
  EXPECT_LT(Now() - start, 200'000u);
  // The speaker commands get through because they do not wait for the status; rate and length are
  // never sent.
  EXPECT_EQ(stuck.written, (std::vector<std::uint8_t>{0xD1, 0xD3}));
  const std::vector<machine::PortAccess> writes = Writes();
  ASSERT_GE(writes.size(), 2u);
  // 4 + channel 1 = 5 masks the channel again before speaker off, so no armed transfer is left for
  // a later cue to run into.
  EXPECT_EQ(writes[writes.size() - 2], Out(0x0A, 5));
  EXPECT_EQ(writes.back(), Out(kCommandPort, 0xD3));
  EXPECT_TRUE(machine_.dma().masked(1));
  EXPECT_FALSE(ScreenShows("DMA"));
}

// The card sits on channel 3 while the program drives channel 1: nothing ever moves.
class StuckDmaTest : public testing_support::SoundFixture {
 protected:
  StuckDmaTest() : SoundFixture(machine::CardConfig{0x220, 3}) {}
};

TEST_F(StuckDmaTest, TransferThatNeverEndsTimesOutAndTheProgramGoesOn) {
  dir_.WriteFile("CLIP.WAV", ClipBytes(1000));
  ASSERT_EQ(LoadClip(rt_, rt_.vars.ProgramDir + "CLIP.WAV"), -1);
  const std::uint64_t bytes = static_cast<std::uint64_t>(rt_.vars.ClipLength) + 1;

  // The second round shows that a time-out leaves a state from which the next cue runs the same
  // course. The trace is emptied so that each round is judged by its own writes.
  for (int cue = 0; cue < 2; ++cue) {
    trace_.clear();
    const std::uint64_t start = Now();
    PlayClip(rt_);
    const std::uint64_t elapsed = Now() - start;
    // 957 * 45 + 1,000,000 = 1,043,065 microseconds, with at most 1,000 more for the polling and
    // the port writes.
    EXPECT_GE(elapsed, bytes * kMicrosPerByte + kGraceMicros);
    EXPECT_LT(elapsed, bytes * kMicrosPerByte + kGraceMicros + 1'000);
    const std::vector<machine::PortAccess> writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], Out(0x0A, 5));
    EXPECT_EQ(writes.back(), Out(kCommandPort, 0xD3));
    EXPECT_TRUE(machine_.dma().masked(1));
    EXPECT_FALSE(machine_.sound_blaster()->speaker_on());
  }
  EXPECT_TRUE(audio_.samples.empty());
  EXPECT_FALSE(ScreenShows("DMA"));
}

}  // namespace
}  // namespace sound
