// The real program's start-up in a terminal: the messages that end it, the options, and the
// terminal given back as it was found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_options.h"
#include "e2e/pty_session.h"
#include "support/headless_host.h"

namespace testing_support {
namespace {

using ::testing::ContainsRegex;
using ::testing::IsEmpty;

constexpr int kUsageStatus = 2;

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
        OptionCase{"BadOptionAfterGoodOnes",
                   {"--card=none", "--audio=none", "--colour=12"},
                   kUsageStatus,
                   "Usage: scribomata"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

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
