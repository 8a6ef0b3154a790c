// The real program with clips of the user's own (--clips): the cues play them, found by the
// DOS name rules, and the WAV output holds them as the card played them at any volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/program_copy.h"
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

// Colour 7, a key, Enter (its cue plays at the next pass), Esc to the viewer, Esc out.
void TypeALineAndLeave(PtySession& session) {
  ASSERT_TRUE(session.WaitForText(2, "Text color from 1 to 15")) << session.ScreenText();
  session.Send("7");
  ASSERT_TRUE(session.WaitForText(3, "Color 7.")) << session.ScreenText();
  session.Send("a\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.CursorRow() == 5; })) << session.ScreenText();
  session.Send("\x1b");
  ASSERT_TRUE(session.WaitForText(2, "Press R to reset")) << session.ScreenText();
  session.Send("\x1b");
  ASSERT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();
}

// What the card played, as one text.
std::string Played(const fs::path& wav) {
  const std::optional<Wav> recorded = ParseCanonicalWav(ReadBytes(wav.string()));
  return recorded ? std::string(recorded->data.begin(), recorded->data.end()) : std::string();
}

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
  ASSERT_NO_FATAL_FAILURE(TypeALineAndLeave(session_));

  const std::string played = Played(dir_.path() / "cues.wav");
  ASSERT_FALSE(played.empty());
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

// The program in a directory "a" beside a directory "A" with clips of its own: the cues
// come from the directory the program is in, though its name is upper-cased as the
// program shows it; a --clips that names "A" still gets A's.
struct BesideCase {
  const char* name;
  std::vector<std::string> more_args;  // "@" stands for the test's directory
  bool own_clips;                      // the program's, else A's
};

void PrintTo(const BesideCase& c, std::ostream* out) {
  *out << c.name;
}

class SiblingDirectoryE2eTest : public ::testing::TestWithParam<BesideCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

TEST_P(SiblingDirectoryE2eTest, CuesComeFromTheDirectoryThatIsMeant) {
  const BesideCase& c = GetParam();
  const fs::path program = CopyProgram(dir_.path() / "a");
  fs::create_directory(dir_.path() / "A");
  const std::string key = CustomClip(0x20, 300);
  const std::string enter = CustomClip(0xA0, 500);
  dir_.WriteFile(std::string("A/") + kKeyClip, key);
  dir_.WriteFile(std::string("A/") + kReturnClip, enter);
  std::vector<std::string> args = {"--audio=wav:cues.wav"};
  for (std::string arg : c.more_args) {
    if (const std::size_t at = arg.find('@'); at != std::string::npos)
      arg.replace(at, 1, dir_.path().string());
    args.push_back(arg);
  }
  PtyOptions options = ProgramOptions(args, {}, dir_.path());
  options.program = program.string();

  ASSERT_TRUE(session_.Start(options)) << session_.error();
  ASSERT_NO_FATAL_FAILURE(TypeALineAndLeave(session_));

  const std::string played = Played(dir_.path() / "cues.wav");
  const std::string expected = c.own_clips
                                   ? ShippedClip(kKeyClip).substr(kFirstPlayedByte) +
                                         ShippedClip(kReturnClip).substr(kFirstPlayedByte)
                                   : key.substr(kFirstPlayedByte) + enter.substr(kFirstPlayedByte);
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected) << (c.own_clips ? "the program's own clips did not play"
                                                  : "the clips of A did not play");
}

INSTANTIATE_TEST_SUITE_P(
    Directories, SiblingDirectoryE2eTest,
    ::testing::Values(BesideCase{"ProgramsOwn", {}, true},
                      BesideCase{"ClipsOptionNamingTheSibling", {"--clips=@/A"}, false}),
    [](const ::testing::TestParamInfo<BesideCase>& info) { return info.param.name; });

}  // namespace
}  // namespace testing_support
