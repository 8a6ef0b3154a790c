// The real program stopped from outside and continued: while it is stopped the shell has the
// terminal as it was, afterwards the program's screen comes back whatever the shell printed
// meanwhile. Ctrl+Z and Ctrl+C are keys typed into the text, not signals.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "e2e/terminal_types.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

// What a shell prints when its job stops and when it is brought back.
constexpr const char* kShellAtStop = "\r\n[1]+  Stopped                 scribomata\r\n$ fg\r\n";
// Code page 437's glyphs of codes 26 and 3.
constexpr const char* kCtrlZGlyph = "\u2192";
constexpr const char* kCtrlCGlyph = "\u2665";

class StopOnEachTerminalTest : public ::testing::TestWithParam<TerminalType> {
 protected:
  void SetUp() override { SkipWithoutTerminfoEntry(GetParam()); }

  TempDirectory dir_;
  PtySession session_;
};

INSTANTIATE_TEST_SUITE_P(Terminals, StopOnEachTerminalTest, ::testing::ValuesIn(kTerminalTypes),
                         TerminalTypeName);

TEST_P(StopOnEachTerminalTest, GivesTheTerminalBackWhileStoppedAndRedrawsAfter) {
  const TerminalType& type = GetParam();
  ASSERT_TRUE(session_.Start(OnTerminal(ProgramOptions({"--audio=none"}, {}, dir_.path()), type)))
      << session_.error();
  const ScreenImage shell_screen = ScreenImage::Of(session_);
  ASSERT_TRUE(Shows(session_, ColourMenu()));
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
  session_.Send("a" + keys::Ctrl('z') + keys::Ctrl('c'));
  const std::string typed = std::string("a") + kCtrlZGlyph + kCtrlCGlyph;
  ASSERT_TRUE(Shows(session_, ExpectedScreen()
                                  .Row(1, kTitle)
                                  .Row(2, kTypingStatus)
                                  .Row(kFirstTypedRow, typed + "_")
                                  .Cursor(kFirstTypedRow, 4)));
  const ScreenImage typing_screen = ScreenImage::Of(session_);

  ASSERT_TRUE(session_.Kill(SIGTSTP));
  ASSERT_TRUE(session_.WaitStopped()) << session_.ScreenText();
  EXPECT_FALSE(session_.alternate_screen());
  EXPECT_TRUE(session_.cursor_visible());
  if (type.alternate_screen) {
    EXPECT_TRUE(ShowsAgain(session_, shell_screen));
  }
  EXPECT_THAT(session_.RestorationProblems(), ::testing::IsEmpty());

  session_.ShowOnTerminal(kShellAtStop);
  const ScreenImage shell_after_stop = ScreenImage::Of(session_);
  ASSERT_TRUE(session_.Kill(SIGCONT));
  EXPECT_TRUE(ShowsAgain(session_, typing_screen));
  session_.Send("b@");
  ASSERT_TRUE(Shows(session_, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir_.ReadFile(kTranscript),
            "COLOR 12\r\na\x1a\x03"
            "b");

  session_.Send(keys::kEsc);
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
  ExpectTerminalGivenBack(session_, type, shell_after_stop);
}

}  // namespace
}  // namespace testing_support
