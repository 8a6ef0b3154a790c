// The real program under a settings file of the user's: the file's options take effect, the
// command line wins over them, and a line that cannot be used stops the program before
// anything else, with or without a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/plain_run.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kUsageStatus = 2;
constexpr int kHostFailureStatus = 1;

class SettingsE2eTest : public ::testing::Test {
 protected:
  // The user's settings file, in a configuration directory of the test's own.
  std::string WriteSettings(const std::string& text) const {
    std::filesystem::create_directories(dir_.path() / "config" / "scribomata");
    dir_.WriteFile("config/scribomata/scribomata.conf", text);
    return (dir_.path() / "config" / "scribomata" / "scribomata.conf").string();
  }
  std::vector<std::string> Environment() const {
    return {"XDG_CONFIG_HOME=" + (dir_.path() / "config").string()};
  }
  PtyOptions Options(std::vector<std::string> args) const {
    return ProgramOptions(std::move(args), Environment(), dir_.path());
  }

  TempDirectory dir_;
  PtySession session_;
};

// card = none without BLASTER ends at once with its message: the file's card was taken.
TEST_F(SettingsE2eTest, TheFilesOptionsTakeEffect) {
  WriteSettings("# no card here\ncard = none\naudio = none\n");
  ASSERT_TRUE(session_.Start(Options({}))) << session_.error();
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
  EXPECT_EQ(session_.RowText(2), Padded("BLASTER environment variable not found!"));
}

TEST_F(SettingsE2eTest, TheCommandLineWinsOverTheFile) {
  WriteSettings("card = none\naudio = none\n");
  ASSERT_TRUE(session_.Start(Options({"--card=220,1"}))) << session_.error();
  ASSERT_TRUE(session_.WaitForText(2, "Text color from 1 to 15")) << session_.ScreenText();
  session_.Send("\x1b");
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
}

// The tests' environment has no display: a window the file asks for cannot open, and
// --window=no keeps the program in the terminal.
TEST_F(SettingsE2eTest, WindowNoUndoesTheFilesWindow) {
  WriteSettings("window = yes\naudio = none\n");
  const PlainRun window = RunWithoutTerminal({}, Environment(), dir_.path());
  EXPECT_EQ(window.status, kHostFailureStatus) << window.err;
  EXPECT_THAT(window.err, HasSubstr("window")) << window.err;

  ASSERT_TRUE(session_.Start(Options({"--window=no"}))) << session_.error();
  ASSERT_TRUE(session_.WaitForText(2, "Text color from 1 to 15")) << session_.ScreenText();
  session_.Send("\x1b");
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
}

// Without a terminal the refusal comes all the same, and nothing else: standard input is no
// terminal, which would otherwise be the first complaint.
TEST_F(SettingsE2eTest, BadLineIsRefusedWithoutATerminal) {
  const std::string path = WriteSettings("# mine\n\nvolume = loud\n");
  const PlainRun run = RunWithoutTerminal({"--card=none"}, Environment(), dir_.path());
  EXPECT_EQ(run.status, kUsageStatus);
  EXPECT_EQ(run.err, "scribomata: " + path +
                         ":3: --volume must be 0 to 100 in decimal digits, not 'loud'\n");
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.TXT"));
}

TEST_F(SettingsE2eTest, BadLineIsRefusedBeforeTheScreenIsTakenOver) {
  const std::string path = WriteSettings("colour = 12\n");
  ASSERT_TRUE(session_.Start(Options({}))) << session_.error();
  ASSERT_EQ(session_.WaitExit(), Exited(kUsageStatus)) << session_.ScreenText();
  EXPECT_THAT(session_.output(),
              HasSubstr("scribomata: " + path + ":1: unknown setting 'colour' (the settings are "));
  EXPECT_FALSE(session_.alternate_screen_entered());
  EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
}

TEST_F(SettingsE2eTest, HelpAndVersionWhateverTheFileHolds) {
  WriteSettings("colour = 12\nwindow = maybe\n");
  const PlainRun help = RunWithoutTerminal({"--help"}, Environment(), dir_.path());
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_THAT(help.out, StartsWith("Usage: scribomata "));
  const PlainRun version = RunWithoutTerminal({"-V"}, Environment(), dir_.path());
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_THAT(version.out, StartsWith("scribomata "));
}

// The default place: below HOME when XDG_CONFIG_HOME is not set.
TEST_F(SettingsE2eTest, FileBelowTheHomeWithoutTheVariable) {
  std::filesystem::create_directories(dir_.path() / ".config" / "scribomata");
  dir_.WriteFile(".config/scribomata/scribomata.conf", "volume = 101\n");
  const PlainRun run =
      RunWithoutTerminal({}, {"HOME=" + dir_.path().string(), "XDG_CONFIG_HOME="}, dir_.path());
  EXPECT_EQ(run.status, kUsageStatus);
  EXPECT_THAT(run.err, StartsWith("scribomata: " +
                                  (dir_.path() / ".config/scribomata/scribomata.conf").string() +
                                  ":1: --volume must be 0 to 100"));
}

}  // namespace
}  // namespace testing_support
