// The real program in a terminal: the colour menu, a typed text, the viewer, and the
// terminal given back at the end. The screen is compared as the user sees it, on each
// terminal type where the terminal's own way to show it matters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/expected_screen.h"
#include "e2e/program_options.h"
#include "e2e/terminal_types.h"
#include "host/seam/display.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

using ::testing::IsEmpty;

constexpr int kHeaderColour = 7;
constexpr int kMagenta = 5;
constexpr int kLightRed = 12;
constexpr int kLastTextColour = 15;

class TypingE2eTest : public ::testing::Test {
 protected:
  void StartProgram() {
    ASSERT_TRUE(
        session_.Start(OnTerminal(ProgramOptions({"--audio=none"}, {}, dir_.path()), terminal_)))
        << session_.error();
    // Nothing of the program's output has been read yet: this is the shell's screen.
    shell_screen_ = ScreenImage::Of(session_);
    ASSERT_TRUE(WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus)));
  }

  ::testing::AssertionResult WaitFor(const ExpectedScreen& expected) {
    return Shows(session_, expected);
  }

  // The text cells of a row from `first` to `last` in PC colour `colour` on black.
  void ExpectForeground(int row, int first, int last, int colour) {
    for (int column = first; column <= last; ++column) {
      const ScreenCell cell = session_.CellAt(row, column);
      if (cell.text == " ")
        continue;
      EXPECT_TRUE(ShowsPcColour(cell, colour, terminal_.colours))
          << "row " << row << " column " << column;
    }
  }

  void ExpectHeaderColours() {
    ExpectForeground(1, 1, session_.columns(), kHeaderColour);
    ExpectForeground(2, 1, session_.columns(), kHeaderColour);
  }

  // Every blank of the program's rows is black.
  void ExpectBlackBlanks() {
    for (int row = 1; row <= host::kLastPrintRow; ++row) {
      for (int column = 1; column <= session_.columns(); ++column) {
        const ScreenCell cell = session_.CellAt(row, column);
        if (cell.text == " ") {
          ASSERT_TRUE(ShowsBlackBlank(cell, terminal_.colours))
              << "row " << row << " column " << column;
        }
      }
    }
  }

  // Esc ends the program with status 0 and gives back the terminal as it was found.
  void ExpectCleanExit() {
    session_.Send(keys::kEsc);
    ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
    if (terminal_.alternate_screen) {
      // The cleared screen was the last thing printed: nothing of it stays behind, not even
      // an empty line.
      EXPECT_TRUE(
          Shows(session_, ExpectedScreen().Row(1, kPrompt).Blank(2, session_.rows()).Cursor(2, 1)));
    }
    ExpectTerminalGivenBack(session_, terminal_, shell_screen_);
  }

  TerminalType terminal_ = kDefaultTerminal;
  TempDirectory dir_;
  PtySession session_;
  ScreenImage shell_screen_;
};

// The same on each terminal type.
class TypingOnEachTerminalTest : public TypingE2eTest,
                                 public ::testing::WithParamInterface<TerminalType> {
 protected:
  void SetUp() override {
    terminal_ = GetParam();
    SkipWithoutTerminfoEntry(terminal_);
  }
};

INSTANTIATE_TEST_SUITE_P(Terminals, TypingOnEachTerminalTest, ::testing::ValuesIn(kTerminalTypes),
                         TerminalTypeName);

TEST_P(TypingOnEachTerminalTest, ColourMenuFillsTheScreenAndEscLeaves) {
  StartProgram();
  // The row below the print window stays blank.
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus).Blank(3, 25)));
  EXPECT_EQ(session_.alternate_screen(), terminal_.alternate_screen);
  ExpectHeaderColours();
  ExpectBlackBlanks();
  ExpectCleanExit();
}

TEST_P(TypingOnEachTerminalTest, TypesATextInItsColourSavesItAndShowsIt) {
  StartProgram();

  session_.Send("1");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(3, "1  (Press 2\u00b0 number or Enter to Confirm)")));
  session_.Send("2");
  // The bar changes only with the first key of the text.
  ASSERT_TRUE(WaitFor(ExpectedScreen()
                          .Row(1, kTitle)
                          .Row(2, kMenuStatus)
                          .Row(3, "Color 12. Write a text to continue.")
                          .Blank(4, 24)));
  ExpectForeground(3, 1, 80, kHeaderColour);

  // The first key starts the text on row 4; the mark stands behind it, the cursor on it.
  session_.Send("a");
  ASSERT_TRUE(WaitFor(ExpectedScreen()
                          .Row(1, kTitle)
                          .Row(2, kTypingStatus)
                          .Blank(3, 3)
                          .Row(4, "a_")
                          .Blank(5, 24)
                          .Cursor(4, 2)));
  ExpectHeaderColours();
  ExpectForeground(4, 1, 2, kLightRed);

  session_.Send("b");
  session_.Send(keys::kEnter);
  session_.Send("c");
  ASSERT_TRUE(WaitFor(ExpectedScreen()
                          .Row(1, kTitle)
                          .Row(2, kTypingStatus)
                          .Blank(3, 3)
                          .Row(4, "ab")
                          .Row(5, "c_")
                          .Blank(6, 24)
                          .Cursor(5, 2)));
  ExpectHeaderColours();
  ExpectForeground(4, 1, 2, kLightRed);
  ExpectForeground(5, 1, 2, kLightRed);

  // The at sign saves and goes back to the colour menu.
  session_.Send("@");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus).Blank(3, 24)));
  ExpectHeaderColours();
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 12\r\nab\r\nc");

  // L shows the transcript's last page from row 3, in its colour.
  session_.Send("L");
  ASSERT_TRUE(WaitFor(
      ExpectedScreen().Row(1, kTitle).Row(2, kViewerStatus).Row(3, "ab").Row(4, "c").Blank(5, 24)));
  ExpectHeaderColours();
  ExpectForeground(3, 1, 2, kLightRed);
  ExpectForeground(4, 1, 1, kLightRed);

  // A text shorter than a page cannot scroll.
  session_.Send(session_.ArrowKey(keys::Arrow::kUp));
  ASSERT_TRUE(WaitFor(ExpectedScreen()
                          .Row(1, kStopTitle)
                          .Row(2, kViewerStatus)
                          .Row(3, "ab")
                          .Row(4, "c")
                          .Blank(5, 24)));
  ExpectHeaderColours();

  ExpectCleanExit();
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 12\r\nab\r\nc");
}

// The digits that choose `colour` in the colour menu.
std::string ColourKeys(int colour) {
  if (colour == 1)
    return std::string("1") + std::string(keys::kEnter);
  return std::to_string(colour);
}

// Each text colour the menu offers, on a new text each, beside the header's.
TEST_P(TypingOnEachTerminalTest, ShowsEveryTextColour) {
  StartProgram();
  for (int colour = 1; colour <= kLastTextColour; ++colour) {
    SCOPED_TRACE("colour " + std::to_string(colour));
    session_.Send(ColourKeys(colour));
    ASSERT_TRUE(WaitFor(ExpectedScreen().Row(
        3, "Color " + std::to_string(colour) + ". Write a text to continue.")));
    ExpectForeground(3, 1, 80, kHeaderColour);
    session_.Send("W");
    ASSERT_TRUE(
        WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kTypingStatus).Row(4, "W_").Cursor(4, 2)));
    ExpectForeground(4, 1, 2, colour);
    ExpectHeaderColours();
    ExpectBlackBlanks();
    session_.Send("@");
    ASSERT_TRUE(WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus).Blank(3, 24)));
  }
  ExpectCleanExit();
}

// A transcript's colour line may give colour 0 (" 0.4" rounds to it): black on black, as on
// the PC, where the terminal has colours.
TEST_P(TypingOnEachTerminalTest, ShowsTextInBlack) {
  dir_.WriteFile(kTranscript, "COLOR 0.4\r\nunseen");
  StartProgram();
  session_.Send("L");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(2, kViewerStatus).Row(3, "unseen")));
  ExpectHeaderColours();
  ExpectForeground(3, 1, 6, 0);
  ExpectCleanExit();
}

TEST_F(TypingE2eTest, EscWhileTypingShowsTheTextInTheViewer) {
  StartProgram();
  session_.Send("5");  // a single digit from 2 to 9 is the whole choice
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(3, "Color 5. Write a text to continue.")));
  session_.Send("x");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(2, kTypingStatus).Row(4, "x_").Cursor(4, 2)));
  session_.Send("y");
  session_.Send(keys::kEsc);
  ASSERT_TRUE(
      WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kViewerStatus).Row(3, "xy").Blank(4, 24)));
  ExpectHeaderColours();
  ExpectForeground(3, 1, 2, kMagenta);
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 5\r\nxy");
  ExpectCleanExit();
}

// Another program left the terminal reporting the mouse, and a reply to a question it asked
// comes late: what the terminal sends on its own types nothing, the keys around it do.
TEST_F(TypingE2eTest, ReportsTheTerminalSendsTypeNothing) {
  StartProgram();
  session_.Send("5");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(3, "Color 5. Write a text to continue.")));
  const std::string x10_mouse = "\x1b[M #!";
  const std::string utf8_mouse = "\x1b[M \xc2\xa0\xc3\x80";  // mode 1005, column 128
  const std::string osc_bel = "\x1b]11;rgb:0000/0000/0000\x07";
  const std::string osc_st = "\x1b]10;rgb:ffff/ffff/ffff\x1b\\";
  session_.Send("a" + x10_mouse + "b" + utf8_mouse + "c" + osc_bel + "d" + osc_st + "e");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(2, kTypingStatus).Row(4, "abcde_").Blank(5, 24)));
  session_.Send("@");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus).Blank(3, 24)));
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 5\r\nabcde");
  ExpectCleanExit();
}

// The first cue finds a channel the program cannot use: its message is the last thing
// printed, and it stays readable on the normal screen once the terminal is given back.
TEST_F(TypingE2eTest, AnUnusableChannelLeavesItsMessageOnTheNormalScreen) {
  ASSERT_TRUE(session_.Start(ProgramOptions({"--card=220,5", "--audio=none"}, {}, dir_.path())))
      << session_.error();
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus)));
  session_.Send("5");
  ASSERT_TRUE(WaitFor(ExpectedScreen().Row(3, "Color 5. Write a text to continue.")));
  session_.Send("x");
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
  EXPECT_FALSE(session_.alternate_screen());
  // In the terminal's own colours, as plain lines, the rows that changed with the key: the
  // status line of typing, then the typed key with the message behind it.
  EXPECT_TRUE(Shows(session_, ExpectedScreen()
                                  .Row(1, kPrompt)
                                  .Row(2, kTypingStatus)
                                  .Row(3, "xThis program only supports DMA Channels 0-3.")
                                  .Blank(4, session_.rows())
                                  .Cursor(4, 1)));
  EXPECT_TRUE(session_.CellAt(3, 1).foreground.is_default);
  EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 5\r\nx");
}

class ViewerE2eTest : public TypingE2eTest {
 protected:
  void WriteTranscript(int lines) { dir_.WriteFile(kTranscript, NumberedTranscript(lines)); }
  static ExpectedScreen Window(const char* title, int first) { return ViewerWindow(title, first); }
};

TEST_F(ViewerE2eTest, ShowsTheLastPageAndScrollsLineByLine) {
  WriteTranscript(30);
  StartProgram();

  session_.Send("L");
  ASSERT_TRUE(WaitFor(Window(kTitle, 10)));
  ExpectHeaderColours();
  for (int row = 3; row <= 23; ++row)
    ExpectForeground(row, 1, 80, kLightRed);

  session_.Send(keys::kUp);
  ASSERT_TRUE(WaitFor(Window(kTitle, 9)));

  session_.Send("B");
  ASSERT_TRUE(WaitFor(Window(kTitle, 1)));
  session_.Send(keys::kUp);
  ASSERT_TRUE(WaitFor(Window(kStopTitle, 1))) << "the top cannot scroll further";

  session_.Send(keys::kDown);
  ASSERT_TRUE(WaitFor(Window(kTitle, 2)));
  ExpectHeaderColours();
  for (int row = 3; row <= 23; ++row)
    ExpectForeground(row, 1, 80, kLightRed);

  // What xterm sends for the arrows while the program has its cursor keys in application mode.
  session_.Send(keys::kDownApplication);
  ASSERT_TRUE(WaitFor(Window(kTitle, 3)));
  session_.Send(keys::kUpApplication);
  ASSERT_TRUE(WaitFor(Window(kTitle, 2)));
  ExpectHeaderColours();
  for (int row = 3; row <= 23; ++row)
    ExpectForeground(row, 1, 80, kLightRed);

  ExpectCleanExit();
}

TEST_F(ViewerE2eTest, LoadWithoutATranscriptReportsItAndStaysInTheMenu) {
  StartProgram();
  session_.Send("L");
  ASSERT_TRUE(WaitFor(ExpectedScreen()
                          .Row(1, kTitle)
                          .Row(2, kMenuStatus)
                          .Row(3, "Error: File not found")
                          .Blank(4, 24)));
  ExpectHeaderColours();
  ExpectCleanExit();
}

}  // namespace
}  // namespace testing_support
