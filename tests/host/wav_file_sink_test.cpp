/*
 * Plays short sounds into a WavFileSink and parses the file it leaves in a temporary folder. In
 * most tests the sink is still open when the file is read, so the header has to be right between
 * sounds and not just after closing. Sizes are checked against a header of 44 bytes, followed by
 * the samples and a pad byte when their count is odd.
 */
#include "host/wav_file_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
  // Hands the samples over in pieces, so that one sound spans several calls: five samples arrive
  // as three and two.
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
    // Reads through a separate handle, so bytes the sink has not yet passed to the system would be
    // missing here. An invalid header fails the test but still gives an empty Wav to compare.
    const auto wav = ParseCanonicalWav(ReadBytes(Path()));
    EXPECT_TRUE(wav.has_value()) << "header not valid";
    return wav.value_or(testing_support::Wav{});
  }

  testing_support::TempDirectory dir_;
};

// The rate is already 22222 before any sound has named one.
TEST_F(WavFileSinkTest, NewFileIsAnEmptyValidWav) {
  auto sink = Create();
  const auto wav = ReadNow();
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
  // Five and four samples make nine, so the file has 44 + 9 + 1 = 54 bytes. The pad byte rounds
  // the chunk to an even length and is not part of the data, which the comparison above shows.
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

// The inner block destroys the sink before the file is read. No EndSound comes, so the destructor
// has to bring the header up to date with the three samples.
TEST_F(WavFileSinkTest, ClosingInTheMiddleOfASoundKeepsWhatCame) {
  {
    auto sink = Create();
    sink->BeginSound(22222);
    const std::uint8_t partial[] = {5, 6, 7};
    sink->Samples(partial, 3);
  }
  EXPECT_EQ(ReadNow().data, (std::vector<std::uint8_t>{5, 6, 7}));
}

// A WAV header has room for one rate. The second sound's 22222 must not replace the 11111 already
// there.
TEST_F(WavFileSinkTest, HeaderCarriesTheRateOfTheFirstSound) {
  auto sink = Create();
  sink->BeginSound(11111);
  const std::uint8_t s[] = {1, 2};
  sink->Samples(s, 2);
  sink->EndSound();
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
  // 44 + 2 bytes: nothing of the 1000 old bytes is left behind the new data, which the parsed
  // samples alone might not show.
  EXPECT_EQ(std::filesystem::file_size(Path()), 46u);
}

TEST_F(WavFileSinkTest, FileThatCannotBeCreatedIsAnError) {
  std::string error;
  // The folder "missing" does not exist, so the file cannot be opened, and the message has to name
  // it.
  EXPECT_EQ(host::WavFileSink::Create((dir_.path() / "missing" / "out.wav").string(), &error),
            nullptr);
  EXPECT_NE(error.find("out.wav"), std::string::npos) << error;
}

}  // namespace
