/*
 * Checks the header that DrawTitleBar and DrawStopBar put on rows 1 and 2. Each test draws on the
 * fixture's screen and reads the cells back: the title and status blanked out to column 80,
 * foreground 7 over the background set before, and the cursor left at row 3, column 1.
 */
#include "console/title_bar.h"

#include <string>

#include <gtest/gtest.h>

#include "console_fixture.h"
#include "services/text.h"

namespace {

const std::string kTitle = "<< Scribomata >>";
const std::string kStatus = "Press R to reset, C to append, ESC to exit, Up/Down to scroll";

class TitleBarTest : public testing_support::ConsoleFixture {
 protected:
  // Text of another colour all over the print window, as scrolled-in typing leaves it.
  void FillScreen() {
    rt_.screen.SetColour(12);
    for (int row = 1; row <= 24; ++row) {
      rt_.screen.PlaceCursor(row, 1);
      rt_.screen.PrintText(std::string(80, 'x'));
    }
  }

  // The text may have at most 80 characters; blanks must fill the rest, so kTitle with its 16
  // characters needs 64 of them.
  void ExpectHeaderRow(int row, const std::string& text) {
    EXPECT_EQ(rt_.screen.RowText(row), text + services::Blanks(80 - static_cast<int>(text.size())));
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(rt_.screen.Cell(row, column).attribute, 0x07) << "row " << row << " col " << column;
    }
  }
};

TEST_F(TitleBarTest, TitleBarReplacesBothRowsInColourSeven) {
  FillScreen();

  console::DrawTitleBar(rt_, kStatus);

  ExpectHeaderRow(1, kTitle);
  ExpectHeaderRow(2, kStatus);
  EXPECT_EQ(rt_.screen.RowText(3), std::string(80, 'x'));
  EXPECT_EQ(Foreground(3, 1), 12);
  EXPECT_EQ(rt_.screen.CursorRow(), 3);
  EXPECT_EQ(rt_.screen.CursorColumn(), 1);
  EXPECT_EQ(rt_.screen.attribute(), 0x07);
}

TEST_F(TitleBarTest, StopBarShowsTheMarkBehindTheTitle) {
  FillScreen();

  console::DrawStopBar(rt_, kStatus);

  ExpectHeaderRow(1, kTitle + "       { STOP }");
  ExpectHeaderRow(2, kStatus);
  EXPECT_EQ(rt_.screen.CursorRow(), 3);
  EXPECT_EQ(rt_.screen.CursorColumn(), 1);
}

TEST_F(TitleBarTest, TitleBarAfterStopBarRemovesTheMarkAndTheLongerStatus) {
  console::DrawStopBar(rt_, kStatus);

  // This status has 47 characters and the one before it 61, so 14 old ones would stay if the row
  // were not blanked to its end.
  console::DrawTitleBar(rt_, "Text color from 1 to 15, L to load, ESC to exit");

  ExpectHeaderRow(1, kTitle);
  ExpectHeaderRow(2, "Text color from 1 to 15, L to load, ESC to exit");
}

TEST_F(TitleBarTest, BackgroundIsKept) {
  rt_.screen.SetColour(12, 1);

  console::DrawTitleBar(rt_, kStatus);

  // Background 1 is the high digit of the attribute and foreground 7 the low one.
  EXPECT_EQ(rt_.screen.Cell(1, 1).attribute, 0x17);
  EXPECT_EQ(rt_.screen.attribute(), 0x17);
}

}  // namespace
