// Printing on the screen model, cell by cell: each case places the cursor, prints, and
// states the cells, the cursor and the number of scrolls of the print window it expects.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/screen.h"
#include "support/headless_host.h"

namespace {

using services::Screen;

struct Step {
  enum class Kind { kText, kLine, kPlace };
  Kind kind;
  std::string text;
  int row = 0;
  int column = 0;
};

Step Text(std::string text) {
  return {Step::Kind::kText, std::move(text)};
}
Step Line(std::string text) {
  return {Step::Kind::kLine, std::move(text)};
}
Step Place(int row, int column) {
  return {Step::Kind::kPlace, "", row, column};
}

// Codes expected from `column` on in `row`.
struct CellsAt {
  int row;
  int column;
  std::string codes;
};

struct PrintCase {
  std::string name;
  int row;
  int column;
  std::vector<Step> steps;
  int cursor_row;  // CursorRow and CursorColumn: where the next character goes
  int cursor_column;
  int visible_row;
  int visible_column;
  bool wrap_pending;
  int scrolls;
  std::vector<CellsAt> cells;
  int beeps = 0;
  bool cleared = false;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
  *os << c.name;
}

// Every row carries a label before the case runs, so scrolls show as labels moving up.
constexpr int kLabelColumn = 41;
constexpr std::size_t kLabelLength = 3;

std::string Label(int row) {
  std::string digits = std::to_string(row);
  return "L" + std::string(2 - digits.size(), '0') + digits;
}

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

const std::string kFull(80, 'a');
const std::string kTen = "0123456789";

std::string WithCodes(std::initializer_list<int> codes) {
  std::string text;
  for (int code : codes) {
    text += static_cast<char>(code);
  }
  return text;
}

const std::vector<PrintCase> kCases = {
    // Wrap and the deferred line end.
    {"EightyBlanksFillRowOneWithoutScrolling",
     1,
     1,
     {Text(Repeat(' ', 80))},
     2,
     1,
     1,
     80,
     true,
     0,
     {{1, 1, Repeat(' ', 80)}}},
    {"PlaceAfterFullRowReturnsWithoutScrolling",
     1,
     1,
     {Text(Repeat(' ', 80)), Place(1, 1)},
     1,
     1,
     1,
     1,
     false,
     0,
     {{1, 1, Repeat(' ', 80)}}},
    {"CharAtRow24Column80DefersTheScroll",
     24,
     80,
     {Text("x")},
     24,
     1,
     24,
     80,
     true,
     0,
     {{24, 80, "x"}}},
    {"NextCharAfterDeferredWrapScrolls",
     24,
     80,
     {Text("x"), Text("y")},
     24,
     2,
     24,
     2,
     false,
     1,
     {{23, 80, "x"}, {24, 1, "y"}}},
    {"DeferredWrapMidScreenGoesToNextRow",
     10,
     80,
     {Text("x"), Text("y")},
     11,
     2,
     11,
     2,
     false,
     0,
     {{10, 80, "x"}, {11, 1, "y"}}},
    {"LineOf80FromColumn1EndsOneRowDown",
     10,
     1,
     {Line(kFull)},
     11,
     1,
     11,
     1,
     false,
     0,
     {{10, 1, kFull}}},
    {"LineOf80OnRow24ScrollsOnce", 24, 1, {Line(kFull)}, 24, 1, 24, 1, false, 1, {{23, 1, kFull}}},
    {"LineEndingInColumn80MovesOneRow", 5, 80, {Line("z")}, 6, 1, 6, 1, false, 0, {{5, 80, "z"}}},
    {"CarriageReturnAfterWrapInOneTextMovesOneRow",
     5,
     1,
     {Text(kFull + "\r")},
     6,
     1,
     6,
     1,
     false,
     0,
     {{5, 1, kFull}}},

    // The fit test.
    {"TooLongTextMovesWholeToNextRow",
     5,
     75,
     {Text(kTen)},
     6,
     11,
     6,
     11,
     false,
     0,
     {{5, 75, Repeat(' ', 6)}, {6, 1, kTen}}},
    {"TextThatFitsEndsInColumn80", 5, 71, {Text(kTen)}, 6, 1, 5, 80, true, 0, {{5, 71, kTen}}},
    {"TooLongTextOnRow24Scrolls",
     24,
     75,
     {Text(kTen)},
     24,
     11,
     24,
     11,
     false,
     1,
     {{23, 75, Repeat(' ', 6)}, {24, 1, kTen}}},
    {"TextAfterWrapPendingStartsNextRow",
     5,
     71,
     {Text(kTen), Text("abc")},
     6,
     4,
     6,
     4,
     false,
     0,
     {{5, 71, kTen}, {6, 1, "abc"}}},
    {"EmptyTextKeepsWrapPending",
     5,
     80,
     {Text("z"), Text("")},
     6,
     1,
     5,
     80,
     true,
     0,
     {{5, 80, "z"}}},
    {"EmptyTextAtMidRowDoesNothing", 5, 50, {Text("")}, 5, 50, 5, 50, false, 0, {}},
    {"Text255AtColumn1StartsOnItsRow",
     3,
     1,
     {Text(Repeat('q', 255))},
     6,
     16,
     6,
     16,
     false,
     0,
     {{3, 1, Repeat('q', 80)},
      {4, 1, Repeat('q', 80)},
      {5, 1, Repeat('q', 80)},
      {6, 1, Repeat('q', 15) + ' '}}},
    {"Text256AtColumn1StartsOnItsRow",
     3,
     1,
     {Text(Repeat('q', 256))},
     6,
     17,
     6,
     17,
     false,
     0,
     {{3, 1, Repeat('q', 80)},
      {4, 1, Repeat('q', 80)},
      {5, 1, Repeat('q', 80)},
      {6, 1, Repeat('q', 16) + ' '}}},
    {"Text255AtColumn2MovesToNextRow",
     3,
     2,
     {Text(Repeat('q', 255))},
     7,
     16,
     7,
     16,
     false,
     0,
     {{3, 1, "     "},
      {4, 1, Repeat('q', 80)},
      {5, 1, Repeat('q', 80)},
      {6, 1, Repeat('q', 80)},
      {7, 1, Repeat('q', 15) + ' '}}},
    {"Text256AtColumn2MovesToNextRow",
     3,
     2,
     {Text(Repeat('q', 256))},
     7,
     17,
     7,
     17,
     false,
     0,
     {{3, 1, "     "},
      {4, 1, Repeat('q', 80)},
      {5, 1, Repeat('q', 80)},
      {6, 1, Repeat('q', 80)},
      {7, 1, Repeat('q', 16) + ' '}}},
    // The fit test counts control codes as characters: "z" and CR do not fit in column 80.
    {"ControlCodesCountInTheFitTest",
     5,
     80,
     {Text("z\r")},
     7,
     1,
     7,
     1,
     false,
     0,
     {{5, 80, " "}, {6, 1, "z"}}},
    // Deliberate: from wrap pending a text holding only CR ends the line twice, once for the
    // fit test (no room left) and once for the CR itself.
    {"CarriageReturnTextAfterWrapPendingEndsTwoLines",
     5,
     80,
     {Text("z"), Text("\r")},
     7,
     1,
     7,
     1,
     false,
     0,
     {{5, 80, "z"}}},

    // Line ends.
    {"EmptyLineMovesToNextRow", 5, 7, {Line("")}, 6, 1, 6, 1, false, 0, {}},
    {"EmptyLineOnRow24Scrolls", 24, 7, {Line("")}, 24, 1, 24, 1, false, 1, {}},
    {"EmptyLineOnRow25ScrollsAndGoesToRow24", 25, 7, {Line("")}, 24, 1, 24, 1, false, 1, {}},
    {"LineOnRow25WritesThereAndRow25NeverMoves",
     25,
     1,
     {Line("abc")},
     24,
     1,
     24,
     1,
     false,
     1,
     {{25, 1, "abc"}}},
    {"WrapPendingOnRow25NextRowIs24", 25, 80, {Text("x")}, 24, 1, 25, 80, true, 0, {{25, 80, "x"}}},
    {"WrapFromRow25ScrollsAndContinuesOnRow24",
     25,
     80,
     {Text("x"), Text("y")},
     24,
     2,
     24,
     2,
     false,
     1,
     {{25, 80, "x"}, {24, 1, "y"}}},

    // Glyphs that look like control codes.
    {"BackspaceIsAGlyphAndMovesOn",
     5,
     10,
     {Text("a\bb")},
     5,
     13,
     5,
     13,
     false,
     0,
     {{5, 10, "a\bb"}}},
    {"CodesZeroEscapeAnd255AreGlyphs",
     5,
     10,
     {Text(WithCodes({0, 27, 255}))},
     5,
     13,
     5,
     13,
     false,
     0,
     {{5, 10, WithCodes({0, 27, 255})}}},

    // Control codes.
    {"BellBeepsWithoutMoving", 5, 10, {Text("a\ab")}, 5, 12, 5, 12, false, 0, {{5, 10, "ab"}}, 1},
    {"TabFromColumn1GoesToColumn9",
     5,
     1,
     {Text("\tb")},
     5,
     10,
     5,
     10,
     false,
     0,
     {{5, 1, "        b"}}},
    {"TabOnAStopWritesAFullWidth",
     5,
     9,
     {Text("\tb")},
     5,
     18,
     5,
     18,
     false,
     0,
     {{5, 9, "        b"}}},
    {"TabFromColumn73FillsTheRow", 5, 73, {Text("\t")}, 6, 1, 5, 80, true, 0, {}},
    {"TabAfterWrapPendingStartsNextRow",
     5,
     80,
     {Text("z"), Text("\tb")},
     6,
     10,
     6,
     10,
     false,
     0,
     {{5, 80, "z"}, {6, 1, "        b"}}},
    {"LineFeedEndsTheLine",
     5,
     10,
     {Text("ab\ncd")},
     6,
     3,
     6,
     3,
     false,
     0,
     {{5, 10, "ab"}, {6, 1, "cd"}}},
    {"CarriageReturnOnRow24Scrolls",
     24,
     10,
     {Text("ab\rcd")},
     24,
     3,
     24,
     3,
     false,
     1,
     {{23, 10, "ab"}, {24, 1, "cd"}}},
    {"HomeGoesToRow1Column1", 5, 10, {Text("\vh")}, 1, 2, 1, 2, false, 0, {{1, 1, "h"}}},
    {"FormFeedClearsThePrintWindow",
     5,
     10,
     {Text("ab\fcd")},
     1,
     3,
     1,
     3,
     false,
     0,
     {{1, 1, "cd"}, {5, 10, "  "}},
     0,
     true},
    {"RightMovesOneColumn",
     5,
     10,
     {Text("\x1c"
           "x")},
     5,
     12,
     5,
     12,
     false,
     0,
     {{5, 10, " x"}}},
    {"RightInColumn80GoesToNextRow",
     5,
     80,
     {Text("\x1c"), Text("x")},
     6,
     2,
     6,
     2,
     false,
     0,
     {{6, 1, "x"}}},
    {"RightInColumn80OfRow24Stays", 24, 80, {Text("\x1c")}, 24, 80, 24, 80, false, 0, {}},
    {"RightInColumn80OfRow25Stays", 25, 80, {Text("\x1c")}, 25, 80, 25, 80, false, 0, {}},
    {"RightFromWrapPendingGoesToNextRow",
     5,
     1,
     {Text(kFull + "\x1c")},
     6,
     1,
     6,
     1,
     false,
     0,
     {{5, 1, kFull}}},
    {"RightFromWrapPendingOnRow24KeepsTheWrap",
     24,
     1,
     {Text(kFull + "\x1c")},
     24,
     1,
     24,
     80,
     true,
     0,
     {{24, 1, kFull}}},
    {"LeftMovesOneColumn", 5, 10, {Text("\x1d")}, 5, 9, 5, 9, false, 0, {}},
    {"LeftInColumn1GoesToColumn80Above", 5, 1, {Text("\x1d")}, 4, 80, 4, 80, false, 0, {}},
    {"LeftInColumn1OfRow1Stays", 1, 1, {Text("\x1d")}, 1, 1, 1, 1, false, 0, {}},
    {"LeftInColumn1OfRow25Stays", 25, 1, {Text("\x1d")}, 25, 1, 25, 1, false, 0, {}},
    {"LeftFromWrapPendingGoesToColumn79",
     5,
     1,
     {Text(kFull + "\x1d")},
     5,
     79,
     5,
     79,
     false,
     0,
     {{5, 1, kFull}}},
    {"UpMovesOneRow", 5, 10, {Text("\x1e")}, 4, 10, 4, 10, false, 0, {}},
    {"UpOnRow1Stays", 1, 10, {Text("\x1e")}, 1, 10, 1, 10, false, 0, {}},
    {"UpOnRow25Stays", 25, 10, {Text("\x1e")}, 25, 10, 25, 10, false, 0, {}},
    // A vertical move keeps the column, so a pending wrap stays pending.
    {"UpFromWrapPendingKeepsTheWrap",
     5,
     1,
     {Text(kFull + "\x1e" + "b")},
     5,
     2,
     5,
     2,
     false,
     0,
     {{4, 1, " "}, {5, 1, "b" + Repeat('a', 79)}}},
    {"DownMovesOneRow", 5, 10, {Text("\x1f")}, 6, 10, 6, 10, false, 0, {}},
    {"DownOnRow24StaysWithoutScrolling", 24, 10, {Text("\x1f")}, 24, 10, 24, 10, false, 0, {}},
    {"DownOnRow25Stays", 25, 10, {Text("\x1f")}, 25, 10, 25, 10, false, 0, {}},
};

class PrintTest : public ::testing::TestWithParam<PrintCase> {
 protected:
  PrintTest() {
    for (int row = 1; row <= Screen::kRows; ++row) {
      screen_.PlaceCursor(row, kLabelColumn);
      screen_.PrintText(Label(row));
    }
  }

  void Run(const PrintCase& c) {
    screen_.PlaceCursor(c.row, c.column);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Kind::kText:
          screen_.PrintText(step.text);
          break;
        case Step::Kind::kLine:
          screen_.PrintLine(step.text);
          break;
        case Step::Kind::kPlace:
          screen_.PlaceCursor(step.row, step.column);
          break;
      }
    }
  }

  // The label a row should still show, or blanks where it was scrolled out or cleared.
  static std::string ExpectedLabel(const PrintCase& c, int row) {
    if (row == Screen::kRows) {
      return Label(row);
    }
    if (c.cleared || row + c.scrolls > Screen::kLastPrintRow) {
      return std::string(kLabelLength, ' ');
    }
    return Label(row + c.scrolls);
  }

  static bool CoversLabel(const PrintCase& c, int row) {
    for (const CellsAt& cells : c.cells) {
      int last = cells.column + static_cast<int>(cells.codes.size()) - 1;
      if (cells.row == row && cells.column < kLabelColumn + static_cast<int>(kLabelLength) &&
          last >= kLabelColumn) {
        return true;
      }
    }
    return false;
  }

  testing_support::RecordingDisplay display_;
  Screen screen_{display_};
};

TEST_P(PrintTest, CellsCursorAndScrolls) {
  const PrintCase& c = GetParam();
  Run(c);

  EXPECT_EQ(screen_.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen_.CursorColumn(), c.cursor_column);
  EXPECT_EQ(screen_.VisibleCursorRow(), c.visible_row);
  EXPECT_EQ(screen_.VisibleCursorColumn(), c.visible_column);
  EXPECT_EQ(screen_.wrap_pending(), c.wrap_pending);
  EXPECT_EQ(display_.beeps, c.beeps);
  for (const CellsAt& cells : c.cells) {
    EXPECT_EQ(screen_.RowText(cells.row).substr(cells.column - 1, cells.codes.size()), cells.codes)
        << "row " << cells.row << " from column " << cells.column;
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (CoversLabel(c, row)) {
      continue;
    }
    EXPECT_EQ(screen_.RowText(row).substr(kLabelColumn - 1, kLabelLength), ExpectedLabel(c, row))
        << "label of row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
