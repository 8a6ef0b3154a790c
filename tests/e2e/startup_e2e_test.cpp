// The real program's start-up in a terminal: the messages that end it, the options, and the
// terminal given back as it was found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expected_screen.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

using ::testing::ContainsRegex;
using ::testing::IsEmpty;

constexpr int kUsageStatus = 2;
constexpr int kHostFailureStatus = 1;
constexpr int kFailureStatus = 255;

struct EndingCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  const char* message;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class StartupEndingTest : public ::testing::TestWithParam<EndingCase> {};

// The message stands as a plain line below the prompt, where the program found the cursor;
// nothing else is on the screen and the next prompt would start at column 1.
TEST_P(StartupEndingTest, PrintsItsLineAndGivesTheTerminalBack) {
  const EndingCase& c = GetParam();
  TempDirectory dir;
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions(c.args, c.environment, dir.path()))) << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();

  EXPECT_EQ(session.RowText(1), Padded(kPrompt)) << session.ScreenText();
  EXPECT_EQ(session.RowText(2), Padded(c.message)) << session.ScreenText();
  for (int row = 3; row <= session.rows(); ++row) {
    EXPECT_EQ(session.RowText(row), Padded("")) << "row " << row << "\n" << session.ScreenText();
  }
  EXPECT_EQ(session.CursorRow(), 3);
  EXPECT_EQ(session.CursorColumn(), 1);
  // In the colours the terminal had: a start-up message is no part of the program's screen.
  const ScreenCell first = session.CellAt(2, 1);
  EXPECT_TRUE(first.foreground.is_default);
  EXPECT_TRUE(first.background.is_default);
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

constexpr const char* kNoBlaster = "BLASTER environment variable not found!";
constexpr const char* kNoDsp = "DSP failed to reset";

INSTANTIATE_TEST_SUITE_P(
    Messages, StartupEndingTest,
    ::testing::Values(
        EndingCase{"NoCardNoBlaster", {"--card=none", "--audio=none"}, {}, kNoBlaster},
        // The audio device (or its absence) must not write on the terminal either.
        EndingCase{"NoCardNoBlasterDefaultAudio", {"--card=none"}, {}, kNoBlaster},
        EndingCase{"ValuesAsTheNextArguments",
                   {"--card", "none", "--audio", "none", "--"},
                   {},
                   kNoBlaster},
        EndingCase{"EmptyBlasterCountsAsMissing", {"--audio=none"}, {"BLASTER="}, kNoBlaster},
        EndingCase{"BlasterNamesAnotherPort", {"--audio=none"}, {"BLASTER=A240 D1"}, kNoDsp},
        EndingCase{"LowerCaseFieldsNameNoPort", {"--audio=none"}, {"BLASTER=a220 d1"}, kNoDsp},
        EndingCase{"BlasterWithoutACard",
                   {"--card=none", "--audio=none"},
                   {"BLASTER=A220 I5 D1 T3"},
                   kNoDsp}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* pattern;  // found somewhere in the output
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.name;
}

class StartupOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(StartupOptionTest, PrintsAndEndsWithItsStatus) {
  const OptionCase& c = GetParam();
  TempDirectory dir;
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions(c.args, {}, dir.path()))) << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(c.status)) << session.ScreenText();
  EXPECT_THAT(session.output(), ContainsRegex(c.pattern));
  EXPECT_EQ(session.CursorColumn(), 1) << "the output ends its last line";
  EXPECT_FALSE(session.alternate_screen_entered());
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, StartupOptionTest,
    ::testing::Values(
        OptionCase{"Help", {"--help"}, 0, "Usage: scribomata"},
        OptionCase{"HelpNamesTheCardOption", {"--help"}, 0, "--card=BASE,DMA"},
        OptionCase{"HelpNamesTheAudioOption", {"--help"}, 0, "--audio=wav:FILE"},
        OptionCase{"Version", {"--version"}, 0, "scribomata [0-9]+\\.[0-9]+\\.[0-9]+"},
        OptionCase{"ShortHelp", {"-h"}, 0, "Usage: scribomata"},
        OptionCase{"ShortVersion", {"-V"}, 0, "scribomata [0-9]+\\.[0-9]+\\.[0-9]+"},
        OptionCase{"UnknownOption", {"--frobnicate"}, kUsageStatus, "Usage: scribomata"},
        OptionCase{"PlainArgument", {"novel.txt"}, kUsageStatus, "Usage: scribomata"},
        OptionCase{"CardWithoutChannel", {"--card=220"}, kUsageStatus, "Usage: scribomata"},
        OptionCase{"CardBaseNotHex", {"--card=xyz,1"}, kUsageStatus, "Usage: scribomata"},
        OptionCase{"CardChannelBeyondSeven", {"--card=220,8"}, kUsageStatus, "Usage: scribomata"},
        OptionCase{"UnknownAudio", {"--audio=loud"}, kUsageStatus, "Usage: scribomata"},
        OptionCase{"CardWithPrefixAndSign",
                   {"--card=0x220,+1"},
                   kUsageStatus,
                   "scribomata: the base port in --card must be hex digits only.*\n.*Usage: "},
        OptionCase{"ArgumentAfterDoubleDash",
                   {"--audio=none", "--", "novel.txt"},
                   kUsageStatus,
                   "scribomata: unexpected argument 'novel.txt'.*\n.*Usage: "},
        OptionCase{"HelpNamesTheVolumeOption", {"--help"}, 0, "--volume=N"},
        OptionCase{"HelpNamesTheClipsOption", {"--help"}, 0, "--clips=DIR"},
        OptionCase{
            "VolumeAboveTheTop",
            {"--volume=150"},
            kUsageStatus,
            "scribomata: --volume must be 0 to 100 in decimal digits, not '150'.*\n.*Usage: "},
        // A clip directory that is not there is a mistake on the command line, told at once.
        OptionCase{"ClipsMissing",
                   {"--clips=/scribomata-no-such-directory"},
                   kUsageStatus,
                   "scribomata: --clips: there is no directory '/scribomata-no-such-directory'"
                   ".*\n.*Usage: "},
        OptionCase{"ClipsNotADirectory",
                   {"--clips", "/dev/null"},
                   kUsageStatus,
                   "scribomata: --clips: '/dev/null' is not a directory.*\n.*Usage: "},
        OptionCase{"BadOptionAfterGoodOnes",
                   {"--card=none", "--audio=none", "--colour=12"},
                   kUsageStatus,
                   "Usage: scribomata"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

struct RefusedTerminalCase {
  const char* name;
  const char* term;     // the TERM entry
  const char* pattern;  // found in the message
};

void PrintTo(const RefusedTerminalCase& c, std::ostream* out) {
  *out << c.name;
}

class StartupRefusedTerminalTest : public ::testing::TestWithParam<RefusedTerminalCase> {};

// A terminal the screen cannot be drawn on is refused with a message before anything is
// drawn: no garbled screen, no transcript touched.
TEST_P(StartupRefusedTerminalTest, SaysWhyAndEndsWithStatus1) {
  const RefusedTerminalCase& c = GetParam();
  TempDirectory dir;
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--audio=none"}, {c.term}, dir.path())))
      << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(kHostFailureStatus)) << session.ScreenText();
  EXPECT_EQ(session.RowText(1), Padded(kPrompt));
  // One line below the prompt, wrapped where it is longer than the terminal is wide.
  std::string message;
  for (int row = 2; row <= session.rows(); ++row)
    message += session.RowText(row);
  message.erase(message.find_last_not_of(' ') + 1);
  EXPECT_THAT(message, ContainsRegex(std::string("^scribomata: [^\n]*") + c.pattern));
  EXPECT_EQ(session.CursorColumn(), 1) << "the message ends its line";
  EXPECT_EQ(session.output().find('\x1b'), std::string::npos)
      << "drawn: " << Visible(session.output());
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StartupRefusedTerminalTest,
    ::testing::Values(RefusedTerminalCase{"Dumb", "TERM=dumb", "'dumb' cannot place the cursor"},
                      RefusedTerminalCase{"Unknown", "TERM=scribomata-nonesuch",
                                          "'scribomata-nonesuch'"},
                      RefusedTerminalCase{"Unset", "TERM=", "TERM"}),
    [](const ::testing::TestParamInfo<RefusedTerminalCase>& info) { return info.param.name; });

constexpr const char* kLoader = "/lib64/ld-linux-x86-64.so.2";
constexpr const char* kFailureLine = "Device unavailable in module MAIN";
constexpr const char* kFailurePrompt = "Press any key to return to system";

// Started through the dynamic loader, the program looks for its clips in the current
// directory; once that has been removed, the start-up fails before the screen is taken.
class StartupFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kLoader, X_OK) != 0)
      GTEST_SKIP() << "no " << kLoader;
  }
  // The program run by a shell from a directory it removes first; `redirection` is added
  // to the program's command.
  bool Start(const std::string& redirection = "") {
    const std::filesystem::path gone = dir_.path() / "gone";
    std::filesystem::create_directory(gone);
    PtyOptions options = ProgramOptions({}, {}, gone.string());
    options.program = "/bin/sh";
    options.args = {"-c", "rmdir '" + gone.string() + "' && exec " + kLoader + " " +
                              SCRIBOMATA_BINARY + " --audio=none" + redirection};
    return session_.Start(options);
  }

  TempDirectory dir_;
  PtySession session_;
};

// The report's prompt is on the screen while the program waits for the key, and the report
// stands on the terminal once: it is there already, as plain lines.
TEST_F(StartupFailureTest, ThePromptIsShownWhileTheKeyIsAwaited) {
  ASSERT_TRUE(Start()) << session_.error();
  ASSERT_TRUE(session_.WaitForText(3, kFailurePrompt)) << session_.ScreenText();
  EXPECT_EQ(session_.RowText(2), Padded(kFailureLine));
  EXPECT_EQ(session_.CursorRow(), 3);
  EXPECT_EQ(session_.CursorColumn(), static_cast<int>(std::string(kFailurePrompt).size()) + 1);
  EXPECT_TRUE(session_.running()) << "ended without waiting for a key";

  session_.Send("x");
  ASSERT_EQ(session_.WaitExit(), Exited(kFailureStatus)) << session_.ScreenText();
  EXPECT_TRUE(Shows(session_, ExpectedScreen()
                                  .Row(1, kPrompt)
                                  .Row(2, kFailureLine)
                                  .Row(3, kFailurePrompt)
                                  .Blank(4, session_.rows())
                                  .Cursor(4, 1)));
  EXPECT_FALSE(session_.alternate_screen_entered());
  EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
}

// Standard error elsewhere still gets the report, for a log.
TEST_F(StartupFailureTest, StandardErrorElsewhereGetsTheReport) {
  const std::filesystem::path log = dir_.path() / "errors.log";
  ASSERT_TRUE(Start(" 2>'" + log.string() + "'")) << session_.error();
  ASSERT_TRUE(session_.WaitForText(3, kFailurePrompt)) << session_.ScreenText();
  session_.Send("x");
  ASSERT_EQ(session_.WaitExit(), Exited(kFailureStatus)) << session_.ScreenText();
  EXPECT_EQ(dir_.ReadFile("errors.log"), std::string(kFailureLine) + "\n" + kFailurePrompt + "\n");
}

// Help that wraps in the common terminal is hard to read.
TEST(StartupHelpTest, EveryLineFitsAnEightyColumnTerminal) {
  TempDirectory dir;
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--help"}, {}, dir.path()))) << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(0));
  std::istringstream lines(session.output());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    EXPECT_LE(line.size(), 80u) << line;
  }
}

}  // namespace
}  // namespace testing_support
