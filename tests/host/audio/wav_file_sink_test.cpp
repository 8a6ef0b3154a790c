/*
 * Checks the WAV file a sink writes by reading it back from disk, often while the sink is still
 * open. Samples go to the file as they come, but the header counts only finished sounds, so a
 * reader sees a sound once EndSound or closing has brought the header up to date. An odd amount of
 * data is followed by a pad byte that the next sound writes over. Retract shortens the sound in
 * progress, and the last tests drive the sink from an emulated card instead of by hand.
 */
#include "host/audio/wav_file_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/machine.h"
#include "support/audio_analysis.h"
#include "support/headless_host.h"

namespace {

using testing_support::ParseCanonicalWav;
using testing_support::ReadBytes;

class WavFileSinkTest : public ::testing::Test {
 protected:
  std::string Path() const { return (dir_.path() / "out.wav").string(); }
  std::unique_ptr<host::WavFileSink> Create() {
    std::string error;
    auto sink = host::WavFileSink::Create(Path(), &error);
    EXPECT_NE(sink, nullptr) << error;
    return sink;
  }
  // Plays one complete sound in small pieces, so that appending within a sound is tested too.
  // piece must not be zero, or the loop would not advance.
  void Play(machine::AudioSink& sink, const std::vector<std::uint8_t>& samples,
            std::size_t piece = 3) {
    sink.BeginSound(22222);
    for (std::size_t i = 0; i < samples.size(); i += piece) {
      sink.Samples(samples.data() + i, std::min(piece, samples.size() - i));
    }
    sink.EndSound();
  }
  // The file as a reader finds it now, the sink still open (as after a kill).
  testing_support::Wav ReadNow() const {
    const auto wav = ParseCanonicalWav(ReadBytes(Path()));
    EXPECT_TRUE(wav.has_value()) << "header not valid";
    // A header that cannot be parsed has already failed the test above; the empty value merely
    // lets the caller go on without reading a missing optional.
    return wav.value_or(testing_support::Wav{});
  }

  // Outlives the sinks, which are locals of the test bodies, so files are closed before the
  // directory goes.
  testing_support::TempDirectory dir_;
};

TEST_F(WavFileSinkTest, NewFileIsAnEmptyValidWav) {
  auto sink = Create();
  const auto wav = ReadNow();
  // No sound has given a rate yet, so this is the rate a file starts out with.
  EXPECT_EQ(wav.rate_hz, 22222u);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 8);
  EXPECT_TRUE(wav.data.empty());
}

TEST_F(WavFileSinkTest, HeaderIsValidAfterEverySoundWithSoundsAppended) {
  auto sink = Create();
  const std::vector<std::uint8_t> first = {0x00, 0x80, 0xFF, 0x10, 0x7F};  // odd: padded
  const std::vector<std::uint8_t> second = {0x81, 0x82, 0x83, 0x84};
  Play(*sink, first);
  EXPECT_EQ(ReadNow().data, first);
  // The pad byte after the odd first sound is written over by the second.
  Play(*sink, second);
  std::vector<std::uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(ReadNow().data, both);
  // 5 + 4 = 9 data bytes are odd again, so the file is 44 + 9 + 1 = 54 bytes long while the header
  // counts only 9.
  EXPECT_EQ(std::filesystem::file_size(Path()), 44u + both.size() + 1) << "pad byte";
}

TEST_F(WavFileSinkTest, SoundCutOffByAKillLeavesTheFinishedSoundsReadable) {
  auto sink = Create();
  Play(*sink, {1, 2, 3, 4});
  sink->BeginSound(22222);
  const std::uint8_t partial[] = {9, 9, 9};
  sink->Samples(partial, 3);
  // No EndSound: what a reader finds is the finished sound; the rest trails the chunk.
  EXPECT_EQ(ReadNow().data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(WavFileSinkTest, ClosingInTheMiddleOfASoundKeepsWhatCame) {
  {
    // The inner scope destroys the sink without an EndSound, so closing has to finish the sound
    // itself.
    auto sink = Create();
    sink->BeginSound(22222);
    const std::uint8_t partial[] = {5, 6, 7};
    sink->Samples(partial, 3);
  }
  EXPECT_EQ(ReadNow().data, (std::vector<std::uint8_t>{5, 6, 7}));
}

TEST_F(WavFileSinkTest, HeaderCarriesTheRateOfTheFirstSound) {
  auto sink = Create();
  sink->BeginSound(11111);
  const std::uint8_t s[] = {1, 2};
  sink->Samples(s, 2);
  sink->EndSound();
  // The header has room for one rate only, so a later sound at another rate is appended without
  // changing it.
  sink->BeginSound(22222);
  sink->Samples(s, 2);
  sink->EndSound();
  EXPECT_EQ(ReadNow().rate_hz, 11111u);
}

TEST_F(WavFileSinkTest, ExistingFileIsReplaced) {
  dir_.WriteFile("out.wav", std::string(1000, 'x'));
  auto sink = Create();
  Play(*sink, {7, 8});
  EXPECT_EQ(ReadNow().data, (std::vector<std::uint8_t>{7, 8}));
  // 44 + 2 bytes: the 1000 old ones must be gone, not just hidden behind a shorter chunk length.
  EXPECT_EQ(std::filesystem::file_size(Path()), 46u);
}

// Samples taken back leave the file as if they had never come: cut from the end of the
// sound in progress (never from finished sounds), readable at any moment.
struct RetractCase {
  const char* name;
  std::vector<std::uint8_t> finished;  // a sound before
  std::vector<std::uint8_t> current;
  std::size_t retracted;
  // All data in the file once the sound has ended, the finished sound included.
  std::vector<std::uint8_t> expected;
};

class WavRetractTest : public WavFileSinkTest, public ::testing::WithParamInterface<RetractCase> {};

TEST_P(WavRetractTest, CutsTheSoundInProgress) {
  const RetractCase& c = GetParam();
  auto sink = Create();
  if (!c.finished.empty())
    Play(*sink, c.finished);
  sink->BeginSound(22222);
  sink->Samples(c.current.data(), c.current.size());
  sink->Retract(c.retracted);
  // The sound in progress is not counted yet, so this holds however much of it was taken back.
  EXPECT_EQ(ReadNow().data, c.finished) << "the finished sounds, as after a kill";
  sink->EndSound();
  EXPECT_EQ(ReadNow().data, c.expected);
  const auto bytes = ReadBytes(Path());
  // The size on disk must shrink as well: three bytes of data give 44 + 3 + 1 = 48, with nothing
  // of the retracted samples behind them.
  ASSERT_EQ(bytes.size(), 44u + c.expected.size() + c.expected.size() % 2);
  if (c.expected.size() % 2 != 0) {
    EXPECT_EQ(bytes.back(), 0) << "pad byte";
  }
}

// The cases cover a cut to an odd length, a cut back to a finished sound that has a pad byte, and
// a request for more than the sound holds, which stops at its beginning.
INSTANTIATE_TEST_SUITE_P(
    Cuts, WavRetractTest,
    ::testing::Values(RetractCase{"InsideTheSound", {1, 2}, {3, 4, 5, 6}, 2, {1, 2, 3, 4}},
                      RetractCase{"ToAnOddLength", {}, {1, 2, 3, 4}, 1, {1, 2, 3}},
                      RetractCase{"WholeSoundAfterAnOddOne", {1, 2, 3}, {9, 9}, 2, {1, 2, 3}},
                      RetractCase{"MoreThanTheSound", {1, 2}, {5}, 10, {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The card on a machine writing to the file: a transfer whose speaker goes off part-way
// leaves exactly the bytes that moved while it was on, though the card sent more ahead.
TEST_F(WavFileSinkTest, CutShortTransferKeepsWhatMovedWithTheSpeakerOn) {
  constexpr std::uint16_t kDspWrite = 0x22C;
  constexpr std::uint16_t kDmaMask = 0x0A;
  constexpr std::uint16_t kDmaMode = 0x0B;
  constexpr std::uint16_t kDmaFlipFlop = 0x0C;
  constexpr std::uint16_t kChannel1Address = 0x02;
  constexpr std::uint16_t kChannel1Count = 0x03;
  constexpr std::uint16_t kChannel1Page = 0x83;
  constexpr std::uint8_t kSingleReadChannel1 = 0x49;
  constexpr std::uint8_t kMaskChannel1 = 0x05;
  constexpr std::uint8_t kUnmaskChannel1 = 0x01;
  // Matches the time constant sent to the card below: 256 - 211 = 45 microseconds per sample.
  constexpr std::uint64_t kPeriodMicros = 45;
  constexpr std::uint32_t kBuffer = 0x23450;

  auto sink = Create();
  machine::TestClock clock;
  machine::Machine pc(clock, *sink, machine::CardConfig{});
  std::vector<std::uint8_t> clip(100);
  // Since 5 and 256 share no factor, all 100 values differ, and a lost or repeated byte would
  // show.
  for (std::size_t i = 0; i < clip.size(); ++i)
    clip[i] = static_cast<std::uint8_t>(i * 5 + 1);
  pc.memory().Write(kBuffer, clip.data(), clip.size());
  // Programs the DMA channel and the card for one transfer from the start of the buffer, then runs
  // the clock past its end. If speaker_off_after is given, the speaker goes off after that many
  // samples.
  auto play = [&](std::size_t length, std::optional<std::size_t> speaker_off_after) {
    auto& bus = pc.bus();
    // Both the DMA controller and the card take the length minus one, so 100 bytes are sent as 99.
    // A length of 0 would wrap round.
    const auto count = static_cast<std::uint16_t>(length - 1);
    bus.Out(kDspWrite, 0xD1);
    // The channel stays masked while it is programmed, so that it cannot run with half-written
    // values.
    bus.Out(kDmaMask, kMaskChannel1);
    // Resets the byte order of the controller: the address and count ports each take the low byte
    // first, then the high byte. The buffer at 0x23450 is written as 0x50, 0x34 and page 0x02.
    bus.Out(kDmaFlipFlop, 0);
    bus.Out(kDmaMode, kSingleReadChannel1);
    bus.Out(kChannel1Address, kBuffer & 0xFF);
    bus.Out(kChannel1Address, kBuffer >> 8 & 0xFF);
    bus.Out(kChannel1Page, kBuffer >> 16 & 0xFF);
    bus.Out(kChannel1Count, static_cast<std::uint8_t>(count & 0xFF));
    bus.Out(kChannel1Count, static_cast<std::uint8_t>(count >> 8));
    bus.Out(kDmaMask, kUnmaskChannel1);
    for (std::uint8_t byte :
         {std::uint8_t{0x40}, std::uint8_t{211}, std::uint8_t{0x14},
          static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)}) {
      bus.Out(kDspWrite, byte);
    }
    const std::uint64_t start = clock.NowMicros();
    if (speaker_off_after) {
      // The 5 extra microseconds put the command between two samples: 30 * 45 + 5 = 1355, after
      // the 30th is due and before the 31st at 1395.
      clock.AdvanceTo(start + *speaker_off_after * kPeriodMicros + 5);
      bus.Out(kDspWrite, 0xD3);
    }
    clock.AdvanceTo(start + length * kPeriodMicros + 5);
    pc.RunToPresent();
    // A failure here leaves only the lambda, and the test goes on to compare the file.
    ASSERT_FALSE(pc.sound_blaster()->transferring());
  };
  play(clip.size(), 30);
  EXPECT_EQ(ReadNow().data, std::vector<std::uint8_t>(clip.begin(), clip.begin() + 30));
  // A second transfer shows that the cut left the file in a state where the next sound follows
  // directly after the 30 bytes kept.
  play(20, std::nullopt);
  std::vector<std::uint8_t> both(clip.begin(), clip.begin() + 30);
  both.insert(both.end(), clip.begin(), clip.begin() + 20);
  EXPECT_EQ(ReadNow().data, both);
}

TEST_F(WavFileSinkTest, FileThatCannotBeCreatedIsAnError) {
  std::string error;
  EXPECT_EQ(host::WavFileSink::Create((dir_.path() / "missing" / "out.wav").string(), &error),
            nullptr);
  // The message has to name the file, so that a user can tell which path failed.
  EXPECT_NE(error.find("out.wav"), std::string::npos) << error;
}

}  // namespace
