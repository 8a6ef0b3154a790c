/*
 * Drives a sound card model through its I/O ports as a DOS program would, and checks what the
 * ports answer, how far the DMA channel has counted and what the host sink was given. The fixture
 * puts the card on the rig's simulated clock, controller and bus. A typical clip test resets the
 * DSP, turns the speaker on, programs the channel, sends rate and length, then moves the clock or
 * polls the count. Bytes reach the sink before they move on the channel, so tests that interrupt a
 * clip expect the unmoved ones to be retracted.
 */
#include "machine/sound_blaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_rig.h"

namespace {

using machine_testing::DmaRig;
using machine_testing::kMaskBit;
using machine_testing::kMaskPort;
using machine_testing::LoggingSink;

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint16_t kReset = kBase + 0x6;
constexpr std::uint16_t kReadData = kBase + 0xA;
// One port with two meanings: a write hands the DSP a command or parameter byte, a read gives the
// write status, whose bit 7 clear means ready.
constexpr std::uint16_t kWrite = kBase + 0xC;
constexpr std::uint16_t kReadStatus = kBase + 0xE;
constexpr int kChannel = 1;
// The period is 256 minus the constant: 256 - 211 = 45 us, which the sink sees as 1,000,000 / 45 =
// 22222 Hz.
constexpr std::uint8_t kTimeConstant22k = 211;  // 45 us a byte
constexpr std::uint64_t kPeriod22k = 45;
// Lies in 64 KB page 2 at offset 0x3450. The longest clip here, 20000 bytes, ends at offset
// 0x826F, so no transfer has to cross a page boundary.
constexpr std::uint32_t kBuffer = 0x23450;

// The rig is a base class, so its clock, controller and bus are built before the card that refers
// to them.
class SoundBlasterTest : public ::testing::Test, protected DmaRig {
 protected:
  SoundBlasterTest() { card.Map(bus); }

  // The reset acts on the 1-to-0 change, so both writes are needed. It leaves 0xAA in the read
  // buffer, and a test that reads another answer afterwards must take that byte out first.
  void ResetDsp() {
    bus.Out(kReset, 1);
    bus.Out(kReset, 0);
  }
  void Send(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes)
      bus.Out(kWrite, byte);
  }
  // Sets up the channel and the DSP for `length` bytes the way a DOS program plays a clip;
  // returns the time of the last length byte.
  std::uint64_t StartClip(std::uint16_t length, std::uint8_t time_constant = kTimeConstant22k) {
    // Controller and DSP both take the length minus one: 1000 bytes are sent as 999 = 0x03E7, low
    // byte 0xE7 and then 0x03. The length must be at least 1, since 0 would wrap to 0xFFFF.
    const std::uint16_t count = static_cast<std::uint16_t>(length - 1);
    Fill(kBuffer, length);
    Program(kChannel, kBuffer, count);
    // The channel is programmed before this, because 0x14 starts the transfer with its second
    // length byte. 0x40 comes first so that the rate is set by then.
    Send({0x40, time_constant, 0x14, static_cast<std::uint8_t>(count & 0xFF),
          static_cast<std::uint8_t>(count >> 8)});
    // Due times are counted from here: byte k moves at this time plus k periods, so the first one
    // moves a full period after the command.
    return clock.NowMicros();
  }
  std::vector<std::uint8_t> BufferBytes(std::size_t length) const {
    std::vector<std::uint8_t> bytes(length);
    memory.Read(kBuffer, bytes.data(), length);
    return bytes;
  }
  // Polls the count as a program waiting for the end of a clip does.
  void PollUntilDone() {
    // The count steps past zero to 0xFFFF when the last byte moves. Time has to pass in the port
    // reads, as nothing else in the loop moves the clock. An auto-init channel reloads its count,
    // so this loop does not suit one.
    while (ReadCount(kChannel) != 0xFFFF) {
      // Bounds the loop at 10 simulated seconds. A failed ASSERT leaves just this helper, and the
      // calling test goes on to its next line.
      ASSERT_LT(clock.NowMicros(), 10'000'000u) << "transfer never ended";
    }
  }

  // Declared before the card, which is handed a reference to it. The log keeps calls as text such
  // as "samples 100" or "retract 90", while samples holds the bytes that are left after
  // retractions.
  LoggingSink sink;
  machine::SoundBlaster card{clock, dma, sink, kBase, kChannel};
};

TEST_F(SoundBlasterTest, ResetAnswersAAAtOnce) {
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0);
  bus.Out(kReset, 1);
  // Bit 7 of the read status means an answer is waiting.
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0) << "no answer while held in reset";
  bus.Out(kReset, 0);
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0x80);
  EXPECT_EQ(bus.In(kReadData), 0xAA);
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0);
}

TEST_F(SoundBlasterTest, ResetNeedsTheRisingEdgeFirst) {
  // Writing 0 without a 1 before it is no reset, so no 0xAA appears.
  bus.Out(kReset, 0);
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0);
}

TEST_F(SoundBlasterTest, ReadsOfTheResetPortDoNotDisturbTheReset) {
  bus.Out(kReset, 1);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(bus.In(kReset), 0xFF);
  bus.Out(kReset, 0);
  EXPECT_EQ(bus.In(kReadStatus), 0xFF);
  EXPECT_EQ(bus.In(kReadData), 0xAA);
}

TEST_F(SoundBlasterTest, WriteStatusIsAlwaysReady) {
  EXPECT_EQ(bus.In(kWrite), 0x7F);
  ResetDsp();
  // 0x14 wants two length bytes; with just the low one given, the DSP is in the middle of a
  // command.
  Send({0x14, 0x10});  // half a command
  EXPECT_EQ(bus.In(kWrite), 0x7F);
  // The high byte completes the length 0x0010, which stands for 17 bytes, and starts the transfer.
  Send({0x00});
  EXPECT_EQ(bus.In(kWrite), 0x7F) << "during a transfer";
}

TEST_F(SoundBlasterTest, VersionIsTwoPointZeroOne) {
  ResetDsp();
  // Takes out the 0xAA of the reset, which would otherwise be read in place of the major version.
  bus.In(kReadData);
  Send({0xE1});
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0x80);
  EXPECT_EQ(bus.In(kReadData), 0x02);
  EXPECT_EQ(bus.In(kReadData), 0x01);
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0);
  EXPECT_EQ(bus.In(kReadData), 0x01) << "an empty buffer repeats its last byte";
}

TEST_F(SoundBlasterTest, ResetDropsUnreadAnswersAndHalfCommands) {
  // Leaves two version bytes unread and 0x40 waiting for its time constant, so the reset has both
  // kinds of leftover to drop.
  Send({0xE1, 0x40});
  ResetDsp();
  EXPECT_EQ(bus.In(kReadData), 0xAA);
  EXPECT_EQ(bus.In(kReadStatus) & 0x80, 0);
  Send({0xD1});  // a command again, not the time constant of the lost 0x40
  EXPECT_TRUE(card.speaker_on());
}

// Parameters of commands this DSP ignores must not run as commands of their own.
struct IgnoredCommandCase {
  const char* name;
  // 0xD1 turns the speaker on when it runs as a command, so it works as a probe: swallowed as a
  // parameter, it leaves the speaker off.
  std::vector<std::uint8_t> bytes;
  bool speaker_on;
};

class IgnoredCommandTest : public SoundBlasterTest,
                           public ::testing::WithParamInterface<IgnoredCommandCase> {};

// The reset leaves the speaker off, so a speaker that is on afterwards shows that a 0xD1 ran as a
// command. A 0x14 that slipped through would take length bytes and could start a transfer, hence
// the second check.
TEST_P(IgnoredCommandTest, SkipsTheParameters) {
  ResetDsp();
  for (std::uint8_t byte : GetParam().bytes)
    bus.Out(kWrite, byte);
  EXPECT_EQ(card.speaker_on(), GetParam().speaker_on);
  EXPECT_FALSE(card.transferring());
}

// The expected state follows from how many parameters a command takes. 0x10 and 0xE0 take one, so
// the 0xD1 is swallowed. 0x80 takes two. 0x48 takes two as well, 0x14 and the first 0xD1, which
// leaves the second 0xD1 to run. 0x05 and 0xD0 take none, so the 0xD1 right after them runs.
INSTANTIATE_TEST_SUITE_P(Commands, IgnoredCommandTest,
                         ::testing::Values(IgnoredCommandCase{"DirectDac", {0x10, 0xD1}, false},
                                           IgnoredCommandCase{"Identify", {0xE0, 0xD1}, false},
                                           IgnoredCommandCase{"Silence", {0x80, 0xD1, 0x14}, false},
                                           IgnoredCommandCase{
                                               "BlockSize", {0x48, 0x14, 0xD1, 0xD1}, true},
                                           IgnoredCommandCase{"Unknown", {0x05, 0xD1}, true},
                                           IgnoredCommandCase{"HaltDma", {0xD0, 0xD1}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundBlasterTest, FullClipAt22kStepsTheCountEvery45Micros) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  EXPECT_EQ(sink.log.front(), "begin 22222");
  for (std::uint64_t k = 1; k <= 100; ++k) {
    const std::uint64_t due = start + k * kPeriod22k;
    // NextByteMicros returns an optional, and an empty one compares unequal to a time, so this
    // also checks that a byte is still to come.
    ASSERT_EQ(card.NextByteMicros(), due);
    // The pair read just before byte k moves, then the pair read as it moves.
    clock.AdvanceTo(due - 3);
    ASSERT_EQ(ReadCount(kChannel), static_cast<std::uint16_t>(100 - k)) << k;
    clock.AdvanceTo(due - 1);
    // For k = 100 the subtraction wraps and the cast gives 0xFFFF, the value that PollUntilDone
    // waits for.
    ASSERT_EQ(ReadCount(kChannel), static_cast<std::uint16_t>(99 - k)) << k;
  }
  EXPECT_FALSE(card.transferring());
  EXPECT_FALSE(card.NextByteMicros().has_value());
  EXPECT_TRUE(dma.masked(kChannel));
  EXPECT_EQ(sink.samples, BufferBytes(100));
  EXPECT_EQ(sink.log.back(), "end");
  EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "end"), 1);
}

TEST_F(SoundBlasterTest, PollingProgramSeesTheEndAtLengthTimesPeriod) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(1000);
  PollUntilDone();
  const std::uint64_t end = start + 1000 * kPeriod22k;
  // The poll that first sees 0xFFFF reads its high byte at the end or one pair later.
  EXPECT_GE(clock.NowMicros(), end);
  EXPECT_LE(clock.NowMicros(), end + 3);
  EXPECT_EQ(sink.samples, BufferBytes(1000));
}

TEST_F(SoundBlasterTest, TimeConstantSetsTheRate) {
  const struct {
    std::uint8_t time_constant;
    const char* begin;
    std::uint64_t period_us;
  } cases[] = {{211, "begin 22222", 45},
               {131, "begin 8000", 125},
               {0, "begin 3906", 256},
               {255, "begin 1000000", 1},
               {156, "begin 10000", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.begin);
    // The sink lives through all the cases, so its log is emptied to make entry 0 the "begin" of
    // this one.
    sink.log.clear();
    ResetDsp();
    Send({0xD1});
    const std::uint64_t start = StartClip(4, c.time_constant);
    // The rate is the whole part of 1,000,000 / period: 256 us gives 3906.25 and is reported as
    // 3906.
    EXPECT_EQ(sink.log.at(0), c.begin);
    EXPECT_EQ(card.NextByteMicros(), start + c.period_us);
    // Lets the clip finish before the next case. A reset during a transfer logs "end", which would
    // then stand first in the log just cleared.
    PollUntilDone();
  }
}

TEST_F(SoundBlasterTest, SpeakerOffMutesButBytesStillMove) {
  ResetDsp();
  // No 0xD1 was sent, so the speaker is still off from the reset. The poll below can finish only
  // if the count runs down all the same.
  StartClip(50);
  PollUntilDone();
  EXPECT_TRUE(sink.log.empty());
  EXPECT_TRUE(sink.samples.empty());
}

TEST_F(SoundBlasterTest, SpeakerOffMidTransferCutsTheRest) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  // 460 us in: byte 10 moved at 450 and byte 11 is due at 495, so the cut falls clearly between
  // two bytes.
  clock.AdvanceTo(start + 10 * kPeriod22k + 10);
  Send({0xD3});
  PollUntilDone();
  EXPECT_EQ(sink.samples, BufferBytes(10));
  // The "end" comes when the muted transfer has run out, not at the moment the speaker goes off.
  EXPECT_EQ(sink.log.back(), "end");
}

struct SpeakerOnCase {
  const char* name;
  // Must be more than 10, as ten bytes have already moved when the speaker comes on.
  std::uint16_t length;
};

class SpeakerOnMidTransferTest : public SoundBlasterTest,
                                 public ::testing::WithParamInterface<SpeakerOnCase> {};

// Ten bytes have moved unheard when the speaker comes on: the sound begins then, with the
// rest of the clip sent ahead at once, and ends with the transfer.
TEST_P(SpeakerOnMidTransferTest, BeginsTheSoundThenWithTheRestSentAhead) {
  const std::uint16_t length = GetParam().length;
  ResetDsp();
  const std::uint64_t start = StartClip(length);
  clock.AdvanceTo(start + 10 * kPeriod22k + 10);
  Send({0xD1});
  EXPECT_EQ(sink.log,
            (std::vector<std::string>{"begin 22222", "samples " + std::to_string(length - 10)}));
  const std::vector<std::uint8_t> all = BufferBytes(length);
  const std::vector<std::uint8_t> rest(all.begin() + 10, all.end());
  EXPECT_EQ(sink.samples, rest);
  // The bytes that move from here on were already sent ahead, so the samples must not grow.
  PollUntilDone();
  EXPECT_EQ(sink.samples, rest);
  EXPECT_EQ(sink.log.back(), "end");
}

INSTANTIATE_TEST_SUITE_P(Clips, SpeakerOnMidTransferTest,
                         ::testing::Values(SpeakerOnCase{"TwentyBytes", 20},
                                           SpeakerOnCase{"HundredBytes", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundBlasterTest, ResetStopsARunningTransfer) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  clock.AdvanceTo(start + 30 * kPeriod22k + 5);
  ResetDsp();
  EXPECT_FALSE(card.transferring());
  EXPECT_FALSE(card.speaker_on());
  EXPECT_EQ(sink.log.back(), "end");
  EXPECT_EQ(sink.samples, BufferBytes(30));
  EXPECT_EQ(bus.In(kReadData), 0xAA);
  const std::uint16_t count = ReadCount(kChannel);
  // The 31st byte was due at 1395 us and the reset came at 1355, so the count stays at 69. The
  // channel itself is not reset and keeps that value.
  EXPECT_EQ(count, 100 - 1 - 30);
  clock.Advance(100 * kPeriod22k);
  EXPECT_EQ(ReadCount(kChannel), count);
}

TEST_F(SoundBlasterTest, NewOutputCommandReplacesTheRunningTransfer) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  clock.AdvanceTo(start + 5 * kPeriod22k);
  const std::uint64_t restart = StartClip(3);
  // The new clip is timed from its own command; the due time of the replaced one is dropped.
  EXPECT_EQ(card.NextByteMicros(), restart + kPeriod22k);
  PollUntilDone();
  EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "begin 22222"), 2);
  EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "end"), 2);
  EXPECT_FALSE(card.transferring());
}

TEST_F(SoundBlasterTest, MaskedChannelStallsTheTransferUntilUnmasked) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(20);
  clock.AdvanceTo(start + 5 * kPeriod22k + 1);
  bus.Out(kMaskPort, kMaskBit | kChannel);
  // With the channel masked no byte can move, so there is no next time to give, though the
  // transfer is still open.
  EXPECT_FALSE(card.NextByteMicros().has_value());
  clock.Advance(10'000);
  EXPECT_EQ(ReadCount(kChannel), 20 - 1 - 5);
  bus.Out(kMaskPort, kChannel);
  // The waiting request is served at the moment of the unmask.
  const std::uint64_t unmasked = clock.NowMicros();
  EXPECT_EQ(card.NextByteMicros(), unmasked + kPeriod22k);
  // The sixth byte has moved at the unmask itself, with no further time passing. That leaves 14
  // bytes, the last due 14 * 45 = 630 us later.
  EXPECT_EQ(dma.current_count(kChannel), 20 - 1 - 6);
  PollUntilDone();
  EXPECT_EQ(sink.samples, BufferBytes(20));
  EXPECT_GE(clock.NowMicros(), unmasked + 14 * kPeriod22k);
}

TEST_F(SoundBlasterTest, ChannelShorterThanTheDspLengthLeavesTheDspWaiting) {
  ResetDsp();
  Send({0xD1});
  Fill(kBuffer, 10);
  // The channel is given 5 bytes (count 4) and the DSP 10 (count 9), so the channel runs out
  // first.
  Program(kChannel, kBuffer, 4);
  Send({0x40, kTimeConstant22k, 0x14, 9, 0});
  PollUntilDone();
  clock.Advance(1'000'000);
  // The clock was moved without a port access, so the card is told to catch up before its state is
  // checked.
  card.RunToPresent();
  EXPECT_TRUE(card.transferring());
  EXPECT_FALSE(card.NextByteMicros().has_value());
  EXPECT_EQ(sink.samples, BufferBytes(5));
  // Only what the channel delivers was sent ahead: nothing to take back.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 22222", "samples 5"}));
}

TEST_F(SoundBlasterTest, RunToPresentMovesBytesWithoutPortAccess) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(10);
  clock.AdvanceTo(start + 4 * kPeriod22k);
  card.RunToPresent();
  EXPECT_EQ(dma.current_count(kChannel), 10 - 1 - 4);
  // The controller's address register has 16 bits, so the page is masked off: 0x23454 becomes
  // 0x3454.
  EXPECT_EQ(dma.current_address(kChannel), (kBuffer + 4) & 0xFFFF);
}

// The sink gets a transfer's bytes as soon as the card can read them, so the host can play
// them without waiting on real time; the bytes that then move are not sent again.
TEST_F(SoundBlasterTest, WholeClipReachesTheSinkAtTheStart) {
  ResetDsp();
  Send({0xD1});
  StartClip(1000);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 22222", "samples 1000"}));
  EXPECT_EQ(sink.samples, BufferBytes(1000));
  EXPECT_EQ(dma.current_count(kChannel), 1000 - 1) << "nothing has moved yet";
  PollUntilDone();
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 22222", "samples 1000", "end"}));
}

// Ways a transfer stops or stalls after 10 of its 100 bytes have moved: the 90 sent ahead
// are taken back at once, and the sink is left with exactly what moved.
enum class Cut { kSpeakerOff, kReset, kMask, kMasterClear, kControllerDisabled, kNewCommand };

struct CutCase {
  const char* name;
  Cut cut;
  // "end" appears just for a reset and a new command, which finish the transfer. The other cuts
  // leave it open, either running muted or waiting for the channel.
  std::vector<std::string> log;  // after the cut
  std::size_t new_bytes = 0;     // sent for a transfer that replaces the cut one
};

class CutShortTest : public SoundBlasterTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShortTest, TakesBackTheUnplayedRest) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  clock.AdvanceTo(start + 10 * kPeriod22k + 10);
  switch (GetParam().cut) {
    case Cut::kSpeakerOff:
      Send({0xD3});
      break;
    case Cut::kReset:
      ResetDsp();
      break;
    case Cut::kMask:
      bus.Out(kMaskPort, kMaskBit | kChannel);
      break;
    case Cut::kMasterClear:
      bus.Out(machine_testing::kMasterClearPort, 0);
      break;
    case Cut::kControllerDisabled:
      // A write to the status port goes to the controller's command register, where bit 2 disables
      // the whole controller.
      bus.Out(machine_testing::kStatusPort, 0x04);
      break;
    case Cut::kNewCommand:
      // Sends no rate and leaves the channel alone: the rate stays at 22222 Hz, and the 3 bytes
      // come from where the channel stands, buffer offsets 10 to 12.
      Send({0x14, 2, 0});
      break;
  }
  EXPECT_EQ(sink.log, GetParam().log);
  EXPECT_EQ(sink.samples, BufferBytes(10 + GetParam().new_bytes));
  // Sending ahead and retracting do not touch the channel. For the new command too, its first byte
  // is not due yet, so the count is still 89.
  EXPECT_EQ(dma.current_count(kChannel), 100 - 1 - 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutShortTest,
    ::testing::Values(
        CutCase{"SpeakerOff", Cut::kSpeakerOff, {"begin 22222", "samples 100", "retract 90"}},
        CutCase{"Reset", Cut::kReset, {"begin 22222", "samples 100", "retract 90", "end"}},
        CutCase{"Mask", Cut::kMask, {"begin 22222", "samples 100", "retract 90"}},
        CutCase{"MasterClear", Cut::kMasterClear, {"begin 22222", "samples 100", "retract 90"}},
        CutCase{"ControllerDisabled",
                Cut::kControllerDisabled,
                {"begin 22222", "samples 100", "retract 90"}},
        CutCase{"NewCommand",
                Cut::kNewCommand,
                {"begin 22222", "samples 100", "retract 90", "end", "begin 22222", "samples 3"},
                3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundBlasterTest, UnmaskedChannelSendsTheRestAheadAgain) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  clock.AdvanceTo(start + 10 * kPeriod22k + 10);
  bus.Out(kMaskPort, kMaskBit | kChannel);
  // Byte 11 was due at 495 us, so it falls due while the channel is masked and waits.
  clock.Advance(1000);
  bus.Out(kMaskPort, kChannel);
  // The byte due during the stall moves at the unmask; the other 89 go ahead.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 22222", "samples 100", "retract 90",
                                                "samples 1", "samples 89"}));
  PollUntilDone();
  EXPECT_EQ(sink.samples, BufferBytes(100));
  EXPECT_EQ(sink.log.back(), "end");
}

// A program may write into its buffer while it plays: the sink ends up with what moved.
TEST_F(SoundBlasterTest, BufferRewrittenAheadOfTheTransferIsPlayedAsRewritten) {
  ResetDsp();
  Send({0xD1});
  const std::uint64_t start = StartClip(100);
  clock.AdvanceTo(start + 10 * kPeriod22k + 10);
  // These bytes were sent to the sink at the start with their old values, and none of them has
  // moved yet. The test leaves open how the sink is corrected and checks just the final samples.
  for (std::uint32_t i = 50; i < 60; ++i)
    memory.Write(kBuffer + i, 0x11);
  PollUntilDone();
  EXPECT_EQ(sink.samples, BufferBytes(100));
  EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "end"), 1);
}

TEST_F(SoundBlasterTest, AutoInitChannelIsReadAheadAcrossItsRestart) {
  ResetDsp();
  Send({0xD1});
  Fill(kBuffer, 10);
  Program(kChannel, kBuffer, 9, machine_testing::kSingleReadMode | machine_testing::kAutoInitBit);
  // A length of 24 + 1 = 25 bytes over a 10-byte channel: two full rounds and half of a third,
  // which makes the expected byte i the buffer's byte i % 10.
  Send({0x40, kTimeConstant22k, 0x14, 24, 0});
  std::vector<std::uint8_t> expected;
  expected.reserve(25);
  for (int i = 0; i < 25; ++i)
    expected.push_back(BufferBytes(10)[static_cast<std::size_t>(i % 10)]);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 22222", "samples 25"}));
  EXPECT_EQ(sink.samples, expected);
  // One period more than the 25 bytes need. The count cannot be polled for the end here, as the
  // channel reloads it at each restart.
  clock.Advance(26 * kPeriod22k);
  card.RunToPresent();
  EXPECT_FALSE(card.transferring());
  EXPECT_EQ(sink.samples, expected);
  EXPECT_EQ(sink.log.back(), "end");
}

// A long slow transfer goes to the sink a couple of seconds at a time, never all at once.
TEST_F(SoundBlasterTest, LongTransferIsReadAheadInSteps) {
  ResetDsp();
  Send({0xD1});
  StartClip(20000, 0);  // 256 us a byte: 5.12 s
  ASSERT_EQ(sink.log.size(), 2u);
  // Two seconds' worth at 256 us a byte: 2,000,000 / 256 = 7812.5, cut to whole bytes.
  EXPECT_EQ(sink.log[1], "samples 7812");
  PollUntilDone();
  EXPECT_EQ(sink.samples, BufferBytes(20000));
  EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "end"), 1);
  EXPECT_EQ(std::count_if(sink.log.begin(), sink.log.end(),
                          [](const std::string& entry) { return entry.starts_with("retract"); }),
            0);
}

TEST_F(SoundBlasterTest, ArbitraryPortTrafficKeepsTheCardSound) {
  // A fixed seed gives the same traffic on each run, so a failure can be repeated.
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low 8 bits, which repeat after few steps in a generator of this kind. The result
    // has 24 bits.
    return seed >> 8;
  };
  Fill(0, 0x10000);
  for (int i = 0; i < 50000; ++i) {
    const std::uint32_t r = next();
    // Spreads the traffic over the controller's ports 0x00 to 0x0F and the card's 0x220 to 0x22F;
    // the next step sends one in seven to 0x80 to 0x8F.
    std::uint16_t port = static_cast<std::uint16_t>(r % 3 == 0 ? r % 0x10 : kBase + r % 0x10);
    if (r % 7 == 0)
      port = static_cast<std::uint16_t>(0x80 + r % 0x10);
    if (r & 0x10000) {
      bus.Out(port, static_cast<std::uint8_t>(next()));
    } else {
      bus.In(port);
    }
    // Six bits must be zero, so about one step in 64 lets up to 99,999 us pass. Bit 16 is among
    // them, so this happens after reads and not after writes.
    if ((r & 0x3F000) == 0)
      clock.Advance(next() % 100'000);
    // Whatever state the traffic has left, even half a command or a stalled transfer, the DSP must
    // still report itself ready.
    ASSERT_EQ(bus.In(kWrite), 0x7F);
  }
}

}  // namespace
