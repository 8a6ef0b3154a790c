// The real program in a terminal: the colour menu, a typed text, the viewer, and the
// terminal given back at the end. The screen is compared as the user sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_options.h"
#include "e2e/pty_session.h"
#include "support/headless_host.h"

namespace testing_support {
namespace {

using ::testing::IsEmpty;

constexpr const char* kTitle = "<< Scribomata >>";
constexpr const char* kStopTitle = "<< Scribomata >>       { STOP }";
constexpr const char* kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
constexpr const char* kTypingStatus = "Press ALT+64 to save and reset, ESC to save and exit";
constexpr const char* kViewerStatus =
    "Press R to reset, C to append, ESC to exit, Up/Down to scroll";
constexpr const char* kTranscript = "PRINTCOL.TXT";
constexpr int kHeaderColour = 7;
constexpr int kLightRed = 12;

class TypingE2eTest : public ::testing::Test {
 protected:
  void StartProgram() {
    ASSERT_TRUE(session_.Start(ProgramOptions({"--audio=none"}, {}, dir_.path())))
        << session_.error();
    ASSERT_TRUE(WaitForRow(2, kMenuStatus));
  }

  // Until row `row` reads exactly `text` (then blanks).
  ::testing::AssertionResult WaitForRow(int row, const std::string& text) {
    if (session_.WaitFor([&] { return session_.RowText(row) == Padded(text); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "row " << row << " never read \"" << text << "\"\n"
                                         << session_.ScreenText();
  }

  // The text cells of a row from `first` to `last` in PC colour `colour`, not blinking.
  void ExpectForeground(int row, int first, int last, int colour) {
    for (int column = first; column <= last; ++column) {
      const ScreenCell cell = session_.CellAt(row, column);
      if (cell.text == " ")
        continue;
      EXPECT_EQ(VgaColour(cell.foreground), colour) << "row " << row << " column " << column;
      EXPECT_FALSE(cell.blink) << "row " << row << " column " << column;
    }
  }

  void ExpectHeader(const std::string& title, const std::string& status) {
    EXPECT_EQ(session_.RowText(1), Padded(title));
    EXPECT_EQ(session_.RowText(2), Padded(status));
    ExpectForeground(1, 1, session_.columns(), kHeaderColour);
    ExpectForeground(2, 1, session_.columns(), kHeaderColour);
  }

  void ExpectBlankRows(int first, int last) {
    for (int row = first; row <= last; ++row) {
      EXPECT_EQ(session_.RowText(row), Padded("")) << "row " << row;
    }
  }

  // Esc ends the program with status 0 and gives back the terminal with the prompt.
  void ExpectCleanExit() {
    session_.Send(keys::kEsc);
    ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
    EXPECT_FALSE(session_.alternate_screen());
    EXPECT_EQ(session_.RowText(1), Padded(kPrompt)) << session_.ScreenText();
    EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
  }

  TempDirectory dir_;
  PtySession session_;
};

TEST_F(TypingE2eTest, ColourMenuFillsTheScreenAndEscLeaves) {
  StartProgram();
  EXPECT_TRUE(session_.alternate_screen());
  ExpectHeader(kTitle, kMenuStatus);
  ExpectBlankRows(3, 24);
  ExpectCleanExit();
}

TEST_F(TypingE2eTest, TypesATextInItsColourSavesItAndShowsIt) {
  StartProgram();

  session_.Send("1");
  ASSERT_TRUE(WaitForRow(3, "1  (Press 2\u00b0 number or Enter to Confirm)"));
  session_.Send("2");
  ASSERT_TRUE(WaitForRow(3, "Color 12. Write a text to continue."));
  ExpectForeground(3, 1, 80, kHeaderColour);
  EXPECT_EQ(session_.RowText(2), Padded(kMenuStatus)) << "the bar changes with the first key";

  // The first key starts the text on row 4, with the mark behind it.
  session_.Send("a");
  ASSERT_TRUE(WaitForRow(4, "a_"));
  ASSERT_TRUE(WaitForRow(2, kTypingStatus));
  ExpectHeader(kTitle, kTypingStatus);
  ExpectBlankRows(3, 3);
  ExpectForeground(4, 1, 2, kLightRed);
  EXPECT_EQ(session_.CursorRow(), 4);
  EXPECT_EQ(session_.CursorColumn(), 2);

  session_.Send("b");
  session_.Send(keys::kEnter);
  session_.Send("c");
  ASSERT_TRUE(WaitForRow(5, "c_"));
  EXPECT_EQ(session_.RowText(4), Padded("ab"));
  ExpectForeground(4, 1, 2, kLightRed);
  ExpectForeground(5, 1, 2, kLightRed);
  ExpectHeader(kTitle, kTypingStatus);
  ExpectBlankRows(6, 24);

  // The at sign saves and goes back to the colour menu.
  session_.Send("@");
  ASSERT_TRUE(WaitForRow(2, kMenuStatus));
  ASSERT_TRUE(WaitForRow(4, ""));
  ExpectHeader(kTitle, kMenuStatus);
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 12\r\nab\r\nc");

  // L shows the transcript's last page from row 3, in its colour.
  session_.Send("L");
  ASSERT_TRUE(WaitForRow(2, kViewerStatus));
  ExpectHeader(kTitle, kViewerStatus);
  EXPECT_EQ(session_.RowText(3), Padded("ab"));
  EXPECT_EQ(session_.RowText(4), Padded("c"));
  ExpectBlankRows(5, 24);
  ExpectForeground(3, 1, 2, kLightRed);
  ExpectForeground(4, 1, 1, kLightRed);

  // A text shorter than a page cannot scroll.
  session_.Send(keys::kUp);
  ASSERT_TRUE(WaitForRow(1, kStopTitle));
  ExpectHeader(kStopTitle, kViewerStatus);
  EXPECT_EQ(session_.RowText(3), Padded("ab"));

  ExpectCleanExit();
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 12\r\nab\r\nc");
}

class ViewerE2eTest : public TypingE2eTest {
 protected:
  // A transcript in colour 12 of `lines` lines "line 1", "line 2", ...
  void WriteTranscript(int lines) {
    std::string bytes = "COLOR 12\r\n";
    for (int i = 1; i <= lines; ++i) {
      bytes += "line " + std::to_string(i);
      if (i < lines)
        bytes += "\r\n";
    }
    dir_.WriteFile(kTranscript, bytes);
  }

  // Until rows 3 to 23 show lines `first` to `first + 20`.
  ::testing::AssertionResult WaitForWindow(int first) {
    const auto shown = [&] {
      for (int i = 0; i < kWindowLines; ++i) {
        if (session_.RowText(3 + i) != Padded("line " + std::to_string(first + i)))
          return false;
      }
      return true;
    };
    if (session_.WaitFor(shown))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "lines " << first << " to " << first + kWindowLines - 1 << " never shown\n"
           << session_.ScreenText();
  }

  static constexpr int kWindowLines = 21;
};

TEST_F(ViewerE2eTest, ShowsTheLastPageAndScrollsLineByLine) {
  WriteTranscript(30);
  StartProgram();

  session_.Send("L");
  ASSERT_TRUE(WaitForWindow(10));
  ASSERT_TRUE(WaitForRow(2, kViewerStatus));
  ExpectHeader(kTitle, kViewerStatus);
  EXPECT_EQ(session_.RowText(24), Padded(""));
  for (int row = 3; row <= 23; ++row)
    ExpectForeground(row, 1, 80, kLightRed);

  session_.Send(keys::kUp);
  ASSERT_TRUE(WaitForWindow(9));
  ASSERT_TRUE(WaitForRow(1, kTitle));

  session_.Send("B");
  ASSERT_TRUE(WaitForWindow(1));
  session_.Send(keys::kUp);
  ASSERT_TRUE(WaitForRow(1, kStopTitle)) << "the top cannot scroll further";
  EXPECT_TRUE(WaitForWindow(1));

  session_.Send(keys::kDown);
  ASSERT_TRUE(WaitForWindow(2));
  ExpectHeader(kTitle, kViewerStatus);

  ExpectCleanExit();
}

TEST_F(ViewerE2eTest, LoadWithoutATranscriptReportsItAndStaysInTheMenu) {
  StartProgram();
  session_.Send("L");
  ASSERT_TRUE(WaitForRow(3, "Error: File not found"));
  ExpectHeader(kTitle, kMenuStatus);
  ExpectCleanExit();
}

}  // namespace
}  // namespace testing_support
