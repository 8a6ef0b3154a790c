// The screen model apart from printing: clearing, colours, cursor placement, the start on
// row 25 and what the display is told.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/screen.h"
#include "services/service_error.h"
#include "support/headless_host.h"

namespace {

using services::Screen;
using services::ServiceError;

// The set is indexed by row number, so bit 0 stays clear and rows 1 to 24 are set. Row 25 is left
// out on purpose: an equality check against this set also fails when the status row is reported as
// changed.
host::RowSet PrintWindowRows() {
  host::RowSet rows;
  for (int row = 1; row <= Screen::kLastPrintRow; ++row) {
    rows.set(row);
  }
  return rows;
}

// display_ is declared before screen_ because members are built in that order: the screen is
// constructed from the display, and is destroyed before it.
class ScreenTest : public ::testing::Test {
 protected:
  testing_support::RecordingDisplay display_;
  Screen screen_{display_};
};

TEST_F(ScreenTest, StartsInLightGreyOnBlackWithTheTerminalNotTakenOver) {
  EXPECT_EQ(screen_.attribute(), 0x07);
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_FALSE(screen_.TakenOver());
}

// Row 25 is written before the colour changes, so its cells keep 0x07. The cleared rows take the
// colour set last: background 1 times 16 plus foreground 14 gives 0x1E.
TEST_F(ScreenTest, ClearScreenFillsRows1To24InTheCurrentColourAndLeavesRow25) {
  screen_.PlaceCursor(25, 1);
  screen_.PrintText("status");
  screen_.PlaceCursor(7, 20);
  screen_.PrintText("text");
  screen_.SetColour(14, 1);

  screen_.ClearScreen();

  for (int row = 1; row <= Screen::kLastPrintRow; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // ASSERT stops at the first wrong cell; EXPECT could print up to 24 times 80 = 1920 failures
      // for one mistake.
      ASSERT_EQ(screen_.Cell(row, column), (host::TextCell{' ', 0x1E})) << row << "," << column;
    }
  }
  EXPECT_EQ(screen_.RowText(25).substr(0, 6), "status");
  EXPECT_EQ(screen_.Cell(25, 1).attribute, 0x07);
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_TRUE(screen_.TakenOver());
}

TEST_F(ScreenTest, ClearScreenEndsWrapPending) {
  // A character printed in column 80 does not move to the next row at once; the wrap is held back
  // until more output comes. Clearing has to drop that state, or the next text would start one row
  // too low.
  screen_.PlaceCursor(5, 80);
  screen_.PrintText("x");
  ASSERT_TRUE(screen_.wrap_pending());
  screen_.ClearScreen();
  EXPECT_FALSE(screen_.wrap_pending());
  EXPECT_EQ(screen_.VisibleCursorColumn(), 1);
}

TEST_F(ScreenTest, ScrolledInRowTakesTheCurrentColour) {
  screen_.SetColour(4, 2);
  // The line end on row 24 scrolls the print window: "x" moves up to row 23 and a blank row comes
  // in below. That blank row takes 2 times 16 plus 4 = 0x24, not the start colour.
  screen_.PlaceCursor(24, 1);
  screen_.PrintLine("x");
  EXPECT_EQ(screen_.Cell(24, 1), (host::TextCell{' ', 0x24}));
  EXPECT_EQ(screen_.Cell(23, 1), (host::TextCell{'x', 0x24}));
}

struct ColourCase {
  int foreground;
  int background;  // -1: the form without a background
  std::uint8_t attribute;
};

// GoogleTest finds this function through the argument's namespace and uses it to show the
// parameter; without it a failure would list the raw bytes of the struct.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.foreground << ", " << c.background;
}

class SetColourTest : public ::testing::TestWithParam<ColourCase> {
 protected:
  testing_support::RecordingDisplay display_;
  Screen screen_{display_};
};

TEST_P(SetColourTest, GivesTheAttribute) {
  const ColourCase& c = GetParam();
  // Background 3 is set first so that the form without a background has something to keep:
  // foreground 0 then gives 0x30, which a reset to black would turn into 0x00.
  screen_.SetColour(7, 3);
  if (c.background < 0) {
    screen_.SetColour(c.foreground);
  } else {
    screen_.SetColour(c.foreground, c.background);
  }
  EXPECT_EQ(screen_.attribute(), c.attribute);
  // The attribute must also reach the cells, so one character is printed and its cell read back.
  screen_.PrintText("a");
  EXPECT_EQ(screen_.Cell(1, 1).attribute, c.attribute);
}

// Foregrounds 16 to 31 set bit 7 and use their low four bits as the colour: 16 on the kept
// background 3 gives 0x80 + 0x30 + 0 = 0xB0. In the last case 20 gives 0x80 + 4 and background 15
// is cut to 7, which adds 0x70, so the result is 0xF4.
INSTANTIATE_TEST_SUITE_P(Colours, SetColourTest,
                         ::testing::Values(ColourCase{0, -1, 0x30},  // the background stays
                                           ColourCase{15, -1, 0x3F}, ColourCase{16, -1, 0xB0},
                                           ColourCase{31, -1, 0xBF}, ColourCase{12, 0, 0x0C},
                                           ColourCase{1, 7, 0x71},
                                           ColourCase{1, 8, 0x01},  // background AND 7
                                           ColourCase{20, 15, 0xF4}));

TEST_F(ScreenTest, BadColoursRaise5AndChangeNothing) {
  // The start attribute 0x13 differs from the default, so the last check shows both that nothing
  // was half applied and that nothing was reset. The pairs probe just outside 0 to 31 for the
  // foreground and 0 to 15 for the background.
  screen_.SetColour(3, 1);
  for (auto [foreground, background] :
       std::vector<std::pair<int, int>>{{-1, 0}, {32, 0}, {0, -1}, {0, 16}, {100, 100}}) {
    try {
      screen_.SetColour(foreground, background);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining pairs, where FAIL
      // would leave the test.
      ADD_FAILURE() << foreground << "," << background << " raised nothing";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_STREQ(e.what(), "Illegal function call");
    }
  }
  EXPECT_THROW(screen_.SetColour(-1), ServiceError);
  EXPECT_THROW(screen_.SetColour(32), ServiceError);
  EXPECT_EQ(screen_.attribute(), 0x13);
}

TEST_F(ScreenTest, PlaceCursorAcceptsTheWholeScreenAndRaises5Outside) {
  screen_.PlaceCursor(25, 80);
  EXPECT_EQ(screen_.CursorRow(), 25);
  EXPECT_EQ(screen_.CursorColumn(), 80);
  // The cursor is put on a known cell before the refused calls. The pairs (0, 1) and (1, 81) have
  // one good coordinate, so a call that stored one value before checking the other could be
  // noticed.
  screen_.PlaceCursor(1, 1);
  for (auto [row, column] :
       std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, -3}}) {
    try {
      screen_.PlaceCursor(row, column);
      ADD_FAILURE() << row << "," << column << " raised nothing";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 1);
}

TEST_F(ScreenTest, SelectTextScreenChangesNothing) {
  screen_.SetColour(9);
  screen_.PlaceCursor(3, 4);
  screen_.PrintText("abc");
  // Taking the rows here empties the set that printing "abc" filled, so the last check sees only
  // what SelectTextScreen does.
  screen_.TakeChangedRows();
  screen_.SelectTextScreen();
  EXPECT_EQ(screen_.RowText(3).substr(3, 3), "abc");
  // Three characters printed from column 4 leave the cursor on column 7.
  EXPECT_EQ(screen_.CursorColumn(), 7);
  EXPECT_EQ(screen_.attribute(), 0x09);
  EXPECT_TRUE(screen_.TakeChangedRows().none());
}

TEST_F(ScreenTest, ChangedRowsNameWhatChangedAndEmptyWhenTaken) {
  // Drops whatever is already marked, so that the first comparison covers the print on row 10
  // alone.
  screen_.TakeChangedRows();
  screen_.PlaceCursor(10, 1);
  screen_.PrintText("abc");
  host::RowSet rows = screen_.TakeChangedRows();
  EXPECT_EQ(rows, host::RowSet().set(10));
  EXPECT_TRUE(screen_.TakeChangedRows().none());

  // Even an empty line printed on row 24 scrolls, and scrolling moves the contents of the whole
  // print window, so rows 1 to 24 are reported and row 25 is not.
  screen_.PlaceCursor(24, 1);
  screen_.PrintLine("");
  EXPECT_EQ(screen_.TakeChangedRows(), PrintWindowRows());
}

TEST_F(ScreenTest, EveryOperationTellsTheDisplayAndCode7Beeps) {
  // Counting from here keeps out changes reported while the screen was built. The five calls below
  // must add exactly five, including those that alter no cell, such as moving the cursor.
  int before = display_.changes;
  screen_.PrintText("a");
  screen_.PrintLine("b");
  screen_.PlaceCursor(2, 2);
  screen_.SetColour(3);
  screen_.ClearScreen();
  EXPECT_EQ(display_.changes - before, 5);
  screen_.PrintText("\a\a");
  EXPECT_EQ(display_.beeps, 2);
}

TEST_F(ScreenTest, HeldBellsRingOnceWhenReleasedIfAnyCame) {
  // While bells are held they are remembered as a yes or no, not counted: three arrive from two
  // calls and the release rings once. The second hold gets none, so its release must stay silent
  // and not repeat the earlier ring.
  screen_.HoldBells();
  screen_.PrintText("\a\a");
  screen_.PrintLine("x\a");
  EXPECT_EQ(display_.beeps, 0);
  screen_.ReleaseBells();
  EXPECT_EQ(display_.beeps, 1);
  screen_.PrintText("\a");
  EXPECT_EQ(display_.beeps, 2) << "released: each bell rings again";

  screen_.HoldBells();
  screen_.PrintLine("no bell");
  screen_.ReleaseBells();
  EXPECT_EQ(display_.beeps, 2);
}

// Only codes without an action print as glyphs alone; code 127 and the other low codes are
// glyphs.
TEST(PrintsOnlyGlyphsTest, TellsTextWithoutActionsFromTextWithThem) {
  // Text with nothing in it has no action code either, so the answer is true.
  EXPECT_TRUE(Screen::PrintsOnlyGlyphs(""));
  // Codes 8, 26 and 27 are in the list because a terminal would act on them, while this screen
  // draws them as glyphs.
  EXPECT_TRUE(Screen::PrintsOnlyGlyphs("plain \x01\x08\x1a\x1b\x7f\xb0\xff"));
  for (const int code : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) {
    // The code stands behind "ab", so a check that looks at the first character alone would not
    // pass.
    EXPECT_FALSE(Screen::PrintsOnlyGlyphs("ab" + std::string(1, static_cast<char>(code))))
        << "code " << static_cast<int>(code);
  }
}

// A print window put back is the same screen, whatever the rows' storage order after
// scrolling, and row 25 keeps its own cells.
TEST_F(ScreenTest, RestoredPrintWindowIsTheScreenThatWasSaved) {
  screen_.PlaceCursor(25, 1);
  screen_.PrintText("row 25");
  screen_.PlaceCursor(1, 1);
  screen_.SetColour(3);
  for (int line = 1; line <= 30; ++line)
    screen_.PrintLine("line " + std::to_string(line));
  screen_.PrintText(std::string(80, 'w'));
  const Screen::PrintWindow saved = screen_.SavePrintWindow();
  std::vector<std::string> rows;
  for (int row = 1; row <= Screen::kRows; ++row)
    rows.push_back(screen_.RowText(row));

  // The second screen gets another colour, other text and its own row 25, so that no later
  // comparison holds by chance.
  testing_support::RecordingDisplay other_display;
  Screen other(other_display);
  other.PlaceCursor(25, 1);
  other.PrintText("kept");
  const std::string kept_row = other.RowText(25);
  other.SetColour(5);
  other.ClearScreen();
  other.PrintLine("something else");
  // Emptied just before the restore, so that the check for changed rows below covers the restore
  // alone.
  other.TakeChangedRows();
  other.RestorePrintWindow(saved);

  for (int row = 1; row <= Screen::kLastPrintRow; ++row) {
    EXPECT_EQ(other.RowText(row), rows[row - 1]) << "row " << row;
    EXPECT_EQ(other.Cell(row, 1).attribute, screen_.Cell(row, 1).attribute) << "row " << row;
  }
  EXPECT_EQ(other.RowText(25), kept_row);
  EXPECT_EQ(other.CursorRow(), screen_.CursorRow());
  EXPECT_EQ(other.CursorColumn(), screen_.CursorColumn());
  EXPECT_TRUE(other.wrap_pending());
  EXPECT_EQ(other.attribute(), screen_.attribute());
  EXPECT_EQ(other.TakeChangedRows(), PrintWindowRows());
  // Both go on alike: the pending wrap and the colour came along.
  screen_.PrintLine("next");
  other.PrintLine("next");
  for (int row = 1; row <= Screen::kLastPrintRow; ++row)
    EXPECT_EQ(other.RowText(row), screen_.RowText(row)) << "row " << row;
}

TEST_F(ScreenTest, ScrollKeepsRowOrderOverManyLines) {
  // The first 23 line ends move the cursor down to row 24 and the other 77 scroll. That is more
  // than three times the height of the window, enough to show a row order that drifts.
  for (int line = 1; line <= 100; ++line) {
    screen_.PrintLine("line " + std::to_string(line));
  }
  // Line 100's end left row 24 blank, so rows 1 to 23 hold lines 78 to 100.
  for (int row = 1; row <= 23; ++row) {
    std::string expected = "line " + std::to_string(77 + row);
    EXPECT_EQ(screen_.RowText(row).substr(0, expected.size()), expected) << "row " << row;
  }
  EXPECT_EQ(screen_.RowText(24), std::string(80, ' '));
}

// Started with the cursor on row 25: the cursor is on row 24 and the print window moves up
// once, at the first screen operation.
class StartOnRow25Test : public ::testing::Test {
 protected:
  testing_support::RecordingDisplay display_;
  Screen screen_{display_, 25, 12};
};

TEST_F(StartOnRow25Test, CursorStartsOnRow24SameColumnWithoutScrollingYet) {
  EXPECT_EQ(screen_.CursorRow(), 24);
  EXPECT_EQ(screen_.CursorColumn(), 12);
  // Selecting the text screen does not count as a first operation: the delayed scroll is still
  // outstanding and no row is marked.
  screen_.SelectTextScreen();
  EXPECT_TRUE(screen_.TakeChangedRows().none());
}

TEST_F(StartOnRow25Test, EachKindOfFirstOperationScrollsOnce) {
  // Printing an empty string is listed because it writes no cell and still has to set off the
  // delayed scroll.
  const std::vector<std::pair<std::string, std::function<void(Screen&)>>> operations = {
      {"print", [](Screen& s) { s.PrintText(""); }},
      {"print line", [](Screen& s) { s.PrintLine("x"); }},
      {"clear", [](Screen& s) { s.ClearScreen(); }},
      {"set colour", [](Screen& s) { s.SetColour(2); }},
      {"place cursor", [](Screen& s) { s.PlaceCursor(24, 1); }},
  };
  for (const auto& [name, operation] : operations) {
    // The delayed scroll happens once per screen, so a fresh one is needed for each operation
    // instead of the fixture's.
    testing_support::RecordingDisplay display;
    Screen screen(display, 25, 12);
    operation(screen);
    EXPECT_EQ(screen.TakeChangedRows() & PrintWindowRows(), PrintWindowRows()) << name;
    // Placing the cursor is itself one of the operations that set off the scroll. If the first
    // operation had not used it up, this call would mark the rows.
    screen.PlaceCursor(3, 3);
    EXPECT_TRUE(screen.TakeChangedRows().none()) << name << " scrolled again";
  }
}

TEST_F(StartOnRow25Test, FirstOutputStandsOnRow24AndStaysThere) {
  screen_.PrintText("first");
  // RowText counts from 0, so column 12 is offset 11. The text stays on row 24 because the scroll
  // comes before the output, not after it.
  EXPECT_EQ(screen_.RowText(24).substr(11, 5), "first");
  screen_.PlaceCursor(1, 1);
  screen_.SetColour(3);
  EXPECT_EQ(screen_.RowText(24).substr(11, 5), "first");
}

TEST_F(StartOnRow25Test, TheScrolledInRowKeepsTheStartColour) {
  // The delayed scroll runs before the new colour is stored, so the blank row gets 0x07 and only
  // later output gets 1 times 16 plus 5 = 0x15.
  screen_.SetColour(5, 1);
  EXPECT_EQ(screen_.Cell(24, 1).attribute, 0x07);
  EXPECT_EQ(screen_.attribute(), 0x15);
}

TEST(StartOnOtherRowsTest, CursorStartsWhereItStoodAndNothingScrolls) {
  testing_support::RecordingDisplay display;
  // Row 24 is the last row of the print window, the nearest start position that needs no scroll.
  Screen screen(display, 24, 80);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 80);
  screen.TakeChangedRows();
  screen.PlaceCursor(1, 1);
  EXPECT_TRUE(screen.TakeChangedRows().none());
}

TEST_F(StartOnRow25Test, BadArgumentsRaiseBeforeAnythingMoves) {
  // Arguments are checked before the delayed scroll, so a refused call leaves it outstanding and
  // marks no row.
  EXPECT_THROW(screen_.PlaceCursor(0, 0), ServiceError);
  EXPECT_THROW(screen_.SetColour(99), ServiceError);
  EXPECT_TRUE(screen_.TakeChangedRows().none());
}

}  // namespace
