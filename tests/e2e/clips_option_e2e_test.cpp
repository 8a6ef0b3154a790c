// The real program with clips of the user's own (--clips): the cues play them, found by the
// DOS name rules, and the WAV output holds them as the card played them at any volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/program_options.h"
#include "support/audio_analysis.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFirstPlayedByte = 43;

// A clip unlike the shipped ones: a header's worth of bytes, then a ramp of its own.
std::string CustomClip(std::uint8_t first, std::size_t samples) {
  std::string clip(kFirstPlayedByte + 1, '\0');
  for (std::size_t i = 0; i < samples; ++i)
    clip += static_cast<char>(first + i % 64);
  return clip;
}

struct ClipsCase {
  const char* name;
  const char* dir_on_disk;  // below the test's directory
  const char* key_clip;     // the clips' names on disk
  const char* return_clip;
  std::string given;  // --clips: "@" stands for the test's directory
  std::vector<std::string> more_args = {};
};

void PrintTo(const ClipsCase& c, std::ostream* out) {
  *out << c.name;
}

class ClipsOptionE2eTest : public ::testing::TestWithParam<ClipsCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

TEST_P(ClipsOptionE2eTest, CuesPlayTheClipsOfTheNamedDirectory) {
  const ClipsCase& c = GetParam();
  const fs::path clips = dir_.path() / c.dir_on_disk;
  fs::create_directories(clips);
  const std::string key = CustomClip(0x20, 300);
  const std::string enter = CustomClip(0xA0, 500);
  dir_.WriteFile(std::string(c.dir_on_disk) + "/" + c.key_clip, key);
  dir_.WriteFile(std::string(c.dir_on_disk) + "/" + c.return_clip, enter);
  std::string given = c.given;
  if (given.starts_with("@"))
    given = dir_.path().string() + given.substr(1);
  std::vector<std::string> args = {"--audio=wav:cues.wav", "--clips=" + given};
  args.insert(args.end(), c.more_args.begin(), c.more_args.end());

  ASSERT_TRUE(session_.Start(ProgramOptions(args, {}, dir_.path()))) << session_.error();
  ASSERT_TRUE(session_.WaitForText(2, "Text color from 1 to 15")) << session_.ScreenText();
  session_.Send("7");
  ASSERT_TRUE(session_.WaitForText(3, "Color 7.")) << session_.ScreenText();
  session_.Send("a\r");
  ASSERT_TRUE(session_.WaitFor([&] { return session_.CursorRow() == 5; })) << session_.ScreenText();
  session_.Send("\x1b");
  ASSERT_TRUE(session_.WaitForText(2, "Press R to reset")) << session_.ScreenText();
  session_.Send("\x1b");
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();

  const std::optional<Wav> recorded =
      ParseCanonicalWav(ReadBytes((dir_.path() / "cues.wav").string()));
  ASSERT_TRUE(recorded);
  const std::string played(recorded->data.begin(), recorded->data.end());
  const std::string expected = key.substr(kFirstPlayedByte) + enter.substr(kFirstPlayedByte);
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected) << "the recording is not the two clips of the directory";
}

INSTANTIATE_TEST_SUITE_P(
    Directories, ClipsOptionE2eTest,
    ::testing::Values(
        ClipsCase{"AsNamed", "mine", "101.wav", "102.wav", "@/mine"},
        ClipsCase{"UpperCaseNameFindsLowerCaseFiles", "mine", "101.wav", "102.wav", "@/MINE/"},
        ClipsCase{"ClipNamesFindUpperCaseFiles", "Sounds", "101.WAV", "102.WAV", "@/sounds"},
        ClipsCase{"RelativeToTheCurrentDirectory", "a/b", "101.wav", "102.wav", "a/B"},
        // The volume is the audio device's: the file holds what the card played.
        ClipsCase{
            "WavFileIgnoresTheVolume", "mine", "101.wav", "102.wav", "@/mine", {"--volume=50"}},
        ClipsCase{
            "WavFileAtVolumeZero", "mine", "101.wav", "102.wav", "@/mine", {"--volume", "0"}}),
    [](const ::testing::TestParamInfo<ClipsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace testing_support
