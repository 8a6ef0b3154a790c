// The real program with clips of the user's own in the data directory, without a flag: each
// clip found there plays instead of the shipped one, --clips (also from the settings file)
// wins for both, and the WAV output shows which played.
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

// The test drops bytes 0 to 42 of a clip before comparing it with the recording. CustomClip writes
// 44 zeros first, so one zero byte is expected ahead of its ramp: a clip of 300 samples is 344
// bytes long, and 301 of them must be recorded.
constexpr std::size_t kFirstPlayedByte = 43;

// A clip unlike the shipped ones: a header's worth of bytes, then a ramp of its own.
std::string CustomClip(std::uint8_t first, std::size_t samples) {
  std::string clip(kFirstPlayedByte + 1, '\0');
  // The ramp repeats after 64 samples: a start of 0x20 gives 0x20 to 0x5F, and the highest start
  // in use, 0xC0, ends at 0xFF without wrapping round.
  for (std::size_t i = 0; i < samples; ++i)
    clip += static_cast<char>(first + i % 64);
  return clip;
}

std::string Played(const fs::path& wav) {
  // A recording that does not parse gives an empty string, which then fails the comparison of
  // sizes instead of reading an empty optional.
  const std::optional<Wav> recorded = ParseCanonicalWav(ReadBytes(wav.string()));
  return recorded ? std::string(recorded->data.begin(), recorded->data.end()) : std::string();
}

// Where a cue's expected sound comes from: the build's clip, the one in the data directory, or the
// one in the folder that --clips names.
enum class Clip { kShipped, kOwn, kMine };

struct OwnClipsCase {
  const char* name;
  std::vector<std::string> own_files;  // in the data directory's clip folder
  std::vector<std::string> args = {};  // "@" stands for the test's directory
  std::string settings = {};           // the user's settings file, "@" as above
  // The clip each cue must play. Both default to the shipped one, so a case names just the cue
  // that differs.
  Clip key = Clip::kShipped;
  Clip enter = Clip::kShipped;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const OwnClipsCase& c, std::ostream* out) {
  *out << c.name;
}

class OwnClipsE2eTest : public ::testing::TestWithParam<OwnClipsCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

std::string WithDirectory(std::string text, const fs::path& dir) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
    text.replace(at, 1, dir.string());
  return text;
}

TEST_P(OwnClipsE2eTest, EachClipFoundThereReplacesTheShippedOne) {
  const OwnClipsCase& c = GetParam();
  // The four clips differ in length as well as in first value, so that a clip played in place of
  // another shows in the comparison.
  const std::string own_key = CustomClip(0x20, 300);
  const std::string own_enter = CustomClip(0x60, 400);
  const std::string my_key = CustomClip(0xA0, 200);
  const std::string my_enter = CustomClip(0xC0, 250);
  fs::create_directories(dir_.path() / "data" / "scribomata" / "clips");
  for (const std::string& name : c.own_files) {
    const bool key = name.starts_with("101");
    dir_.WriteFile("data/scribomata/clips/" + name, key ? own_key : own_enter);
  }
  // This folder is filled in every case, but just the cases with --clips or the clips setting
  // point to it; in the others its sounds must not turn up.
  fs::create_directory(dir_.path() / "mine");
  dir_.WriteFile("mine/101.wav", my_key);
  dir_.WriteFile("mine/102.wav", my_enter);
  fs::create_directories(dir_.path() / "config" / "scribomata");
  dir_.WriteFile("config/scribomata/scribomata.conf", WithDirectory(c.settings, dir_.path()));
  std::vector<std::string> args = {"--audio=wav:cues.wav"};
  for (const std::string& arg : c.args)
    args.push_back(WithDirectory(arg, dir_.path()));
  const std::vector<std::string> environment = {
      "XDG_DATA_HOME=" + (dir_.path() / "data").string(),
      "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()};
  ASSERT_TRUE(session_.Start(ProgramOptions(args, environment, dir_.path()))) << session_.error();
  ASSERT_TRUE(session_.WaitForText(2, "Text color from 1 to 15")) << session_.ScreenText();
  session_.Send("7");
  ASSERT_TRUE(session_.WaitForText(3, "Color 7.")) << session_.ScreenText();
  // One letter and one Return, thus one key cue and one Enter cue, in the order in which the
  // expected sound is joined below.
  session_.Send("a\r");
  // Typing starts on row 4, so the cursor on row 5 shows that the Return was handled before Esc
  // leaves the text.
  ASSERT_TRUE(session_.WaitFor([&] { return session_.CursorRow() == 5; })) << session_.ScreenText();
  session_.Send("\x1b");
  ASSERT_TRUE(session_.WaitForText(2, "Press R to reset")) << session_.ScreenText();
  session_.Send("\x1b");
  // The recording is read after the program has ended, when it can no longer be writing to it.
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();

  const auto samples = [&](Clip clip, const std::string& shipped_name, const std::string& own,
                           const std::string& mine) {
    const std::string& bytes =
        clip == Clip::kOwn ? own : (clip == Clip::kMine ? mine : ShippedClip(shipped_name));
    return bytes.substr(kFirstPlayedByte);
  };
  const std::string expected = samples(c.key, kKeyClip, own_key, my_key) +
                               samples(c.enter, kReturnClip, own_enter, my_enter);
  const std::string played = Played(dir_.path() / "cues.wav");
  EXPECT_EQ(played.size(), expected.size());
  // Compared as a bool, because EXPECT_EQ would print both sounds as raw bytes on failure.
  EXPECT_TRUE(played == expected) << "the cues did not play the clips expected";
}

// Each case's name becomes the end of its test's name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Folders, OwnClipsE2eTest,
    ::testing::Values(OwnClipsCase{.name = "NoneOfOurOwn", .own_files = {}},
                      OwnClipsCase{.name = "Both",
                                   .own_files = {"101.wav", "102.wav"},
                                   .key = Clip::kOwn,
                                   .enter = Clip::kOwn},
                      OwnClipsCase{.name = "KeyAlone", .own_files = {"101.wav"}, .key = Clip::kOwn},
                      OwnClipsCase{.name = "ReturnAloneInCapitals",
                                   .own_files = {"102.WAV"},
                                   .enter = Clip::kOwn},
                      OwnClipsCase{.name = "ClipsOptionWinsForBoth",
                                   .own_files = {"101.wav"},
                                   .args = {"--clips=@/mine"},
                                   .key = Clip::kMine,
                                   .enter = Clip::kMine},
                      OwnClipsCase{.name = "ClipsSettingWinsForBoth",
                                   .own_files = {"101.wav", "102.wav"},
                                   .settings = "clips = @/mine\n",
                                   .key = Clip::kMine,
                                   .enter = Clip::kMine}),
    [](const ::testing::TestParamInfo<OwnClipsCase>& info) { return info.param.name; });

// An empty clip of one's own is still the clip: the usual message, and no sound for it.
TEST(OwnClipsMessageE2eTest, EmptyOwnClipIsTold) {
  TempDirectory dir;
  fs::create_directories(dir.path() / "data" / "scribomata" / "clips");
  dir.WriteFile("data/scribomata/clips/101.wav", "");
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions(
      {"--audio=none"}, {"XDG_DATA_HOME=" + (dir.path() / "data").string()}, dir.path())))
      << session.error();
  ASSERT_TRUE(session.WaitForText(2, "Text color from 1 to 15")) << session.ScreenText();
  session.Send("7");
  ASSERT_TRUE(session.WaitForText(3, "Color 7.")) << session.ScreenText();
  session.Send("a");
  // The spelling belongs to the program's message and must match letter for letter. A quiet fall
  // back to the shipped key clip would let this wait run out.
  ASSERT_TRUE(session.WaitFor([&] {
    return session.ScreenText().find("Non-existant file!") != std::string::npos;
  })) << session.ScreenText();
  session.Send("\x1b");
  ASSERT_TRUE(session.WaitForText(2, "Press R to reset")) << session.ScreenText();
  session.Send("\x1b");
  ASSERT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();
}

}  // namespace
}  // namespace testing_support
