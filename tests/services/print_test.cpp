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

// One call on the screen. The kind decides which fields count: text for kText and kLine, row and
// column for kPlace.
struct Step {
  enum class Kind { kText, kLine, kPlace };
  Kind kind;
  // May hold control codes. A tab, for instance, writes blanks up to the next stop: "\tb" from
  // column 1 blanks columns 1 to 8, puts "b" in column 9 and leaves the cursor in column 10.
  std::string text;
  // Stays 0 for text steps, where Run does not look at it.
  int row = 0;
  int column = 0;
};

// Leads to PrintText, which leaves the cursor behind the text, or with a wrap pending when the
// last character went to column 80.
Step Text(std::string text) {
  return {Step::Kind::kText, std::move(text)};
}
// Leads to PrintLine, which also ends the line. A line that has just filled its row moves down one
// row, not two: 80 characters from column 1 of row 10 leave the cursor at row 11, column 1.
Step Line(std::string text) {
  return {Step::Kind::kLine, std::move(text)};
}
// Leads to PlaceCursor, which also drops a pending wrap: after 80 blanks on row 1, placing at 1, 1
// returns there without a scroll.
Step Place(int row, int column) {
  return {Step::Kind::kPlace, "", row, column};
}

// Codes expected from `column` on in `row`.
struct CellsAt {
  // Rows and columns count from 1, as on the screen. The row is the one where the cells end up
  // after the scrolls: "x" printed on row 24 is expected on row 23 after one scroll.
  int row;
  int column;
  // Compared as raw bytes, so the codes of glyphs such as backspace or NUL can be listed too.
  // Blanks are listed where a case must prove that nothing was written.
  std::string codes;
};

// The cases name their fields, and C++ requires such initializers to follow the order of
// declaration. A new field therefore goes where the cases can name it in order, and needs a
// default if they are not all to state it.
struct PrintCase {
  // Becomes part of the test's name, so it must be unique and consist of letters, digits and
  // underscores.
  std::string name;
  int row;
  int column;
  // Each step is a separate call, and that matters. After 80 characters, a CR in the same text
  // moves down one row, while a CR passed as a text of its own moves down two.
  std::vector<Step> steps;
  int cursor_row;  // CursorRow and CursorColumn: where the next character goes
  int cursor_column;
  // Where the cursor is shown. It differs from the pair above only while a wrap is pending: ten
  // characters from column 71 of row 5 show the cursor at row 5, column 80, while the next
  // character goes to row 6, column 1.
  int visible_row;
  int visible_column;
  // True when column 80 has been filled and the move to the next row is still owed. On row 24 this
  // delays the scroll as well: "x" in column 80 scrolls nothing, and only a following "y" does.
  bool wrap_pending;
  // How many rows the print window has moved up. The screen is not asked for this number; it is
  // checked through the labels.
  int scrolls;
  // Must list text that lands on the label columns, or the label check would take it for a damaged
  // label. An empty list leaves the cursor, the beeps and the labels to be checked.
  std::vector<CellsAt> cells;
  // Stands last together with cleared and has a default, so only the cases that ring or clear
  // mention them.
  int beeps = 0;
  // Set when the print window was erased. The labels of rows 1 to 24 are then expected to be
  // blank, while that of row 25 remains.
  bool cleared = false;
};

// GoogleTest finds this function by the type of its argument and uses it in failure messages;
// otherwise it would print the struct as raw bytes.
void PrintTo(const PrintCase& c, std::ostream* os) {
  *os << c.name;
}

// Every row carries a label before the case runs, so scrolls show as labels moving up.
constexpr int kLabelColumn = 41;
// "L" and two digits.
constexpr std::size_t kLabelLength = 3;

// Row 7 gives "L07" and row 24 gives "L24". The padding is computed without a sign, so a row of
// three digits would make 2 - digits.size() wrap around to a huge length.
std::string Label(int row) {
  std::string digits = std::to_string(row);
  return "L" + std::string(2 - digits.size(), '0') + digits;
}

// The count must not be negative, since the conversion to size_t would turn it into a huge length.
std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// Exactly one row of the screen, so from column 1 it ends in column 80 with a wrap pending. It is
// defined above the cases because objects of one source file are initialized in order and the
// cases copy it.
const std::string kFull(80, 'a');
// Ten different characters, so a text that is split or shifted shows up in the cells.
const std::string kTen = "0123456789";

// Builds a text from numbers, for codes that are awkward in a literal: 0 would end the literal
// early when it is converted to a string.
std::string WithCodes(std::initializer_list<int> codes) {
  std::string text;
  for (int code : codes) {
    // Codes above 127 may become negative chars, but the byte stays the same, and the comparison
    // uses bytes.
    text += static_cast<char>(code);
  }
  return text;
}

// Rows 1 to 24 scroll; row 25 lies below them. A text is first measured whole against the rest of
// its row: ten codes at column 75 find 80 - 75 + 1 = 6 columns, so they start in column 1 of the
// next row and leave the cursor in column 11. From column 1 even a longer text starts on its own
// row: 255 codes on row 3 fill three rows and 15 columns of row 6, leaving the cursor in column
// 16. From column 2 the same text starts one row lower.
const std::vector<PrintCase> kCases = {
    // Wrap and the deferred line end.
    {.name = "EightyBlanksFillRowOneWithoutScrolling",
     .row = 1,
     .column = 1,
     .steps = {Text(Repeat(' ', 80))},
     .cursor_row = 2,
     .cursor_column = 1,
     .visible_row = 1,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {{.row = 1, .column = 1, .codes = Repeat(' ', 80)}}},
    {.name = "PlaceAfterFullRowReturnsWithoutScrolling",
     .row = 1,
     .column = 1,
     .steps = {Text(Repeat(' ', 80)), Place(1, 1)},
     .cursor_row = 1,
     .cursor_column = 1,
     .visible_row = 1,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 1, .column = 1, .codes = Repeat(' ', 80)}}},
    {.name = "CharAtRow24Column80DefersTheScroll",
     .row = 24,
     .column = 80,
     .steps = {Text("x")},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 24,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {{.row = 24, .column = 80, .codes = "x"}}},
    {.name = "NextCharAfterDeferredWrapScrolls",
     .row = 24,
     .column = 80,
     .steps = {Text("x"), Text("y")},
     .cursor_row = 24,
     .cursor_column = 2,
     .visible_row = 24,
     .visible_column = 2,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {{.row = 23, .column = 80, .codes = "x"}, {.row = 24, .column = 1, .codes = "y"}}},
    {.name = "DeferredWrapMidScreenGoesToNextRow",
     .row = 10,
     .column = 80,
     .steps = {Text("x"), Text("y")},
     .cursor_row = 11,
     .cursor_column = 2,
     .visible_row = 11,
     .visible_column = 2,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 10, .column = 80, .codes = "x"}, {.row = 11, .column = 1, .codes = "y"}}},
    {.name = "LineOf80FromColumn1EndsOneRowDown",
     .row = 10,
     .column = 1,
     .steps = {Line(kFull)},
     .cursor_row = 11,
     .cursor_column = 1,
     .visible_row = 11,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 10, .column = 1, .codes = kFull}}},
    {.name = "LineOf80OnRow24ScrollsOnce",
     .row = 24,
     .column = 1,
     .steps = {Line(kFull)},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 24,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {{.row = 23, .column = 1, .codes = kFull}}},
    {.name = "LineEndingInColumn80MovesOneRow",
     .row = 5,
     .column = 80,
     .steps = {Line("z")},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 6,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 80, .codes = "z"}}},
    {.name = "CarriageReturnAfterWrapInOneTextMovesOneRow",
     .row = 5,
     .column = 1,
     .steps = {Text(kFull + "\r")},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 6,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 1, .codes = kFull}}},

    // The fit test.
    {.name = "TooLongTextMovesWholeToNextRow",
     .row = 5,
     .column = 75,
     .steps = {Text(kTen)},
     .cursor_row = 6,
     .cursor_column = 11,
     .visible_row = 6,
     .visible_column = 11,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 75, .codes = Repeat(' ', 6)},
               {.row = 6, .column = 1, .codes = kTen}}},
    {.name = "TextThatFitsEndsInColumn80",
     .row = 5,
     .column = 71,
     .steps = {Text(kTen)},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 5,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 71, .codes = kTen}}},
    {.name = "TooLongTextOnRow24Scrolls",
     .row = 24,
     .column = 75,
     .steps = {Text(kTen)},
     .cursor_row = 24,
     .cursor_column = 11,
     .visible_row = 24,
     .visible_column = 11,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {{.row = 23, .column = 75, .codes = Repeat(' ', 6)},
               {.row = 24, .column = 1, .codes = kTen}}},
    {.name = "TextAfterWrapPendingStartsNextRow",
     .row = 5,
     .column = 71,
     .steps = {Text(kTen), Text("abc")},
     .cursor_row = 6,
     .cursor_column = 4,
     .visible_row = 6,
     .visible_column = 4,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 71, .codes = kTen}, {.row = 6, .column = 1, .codes = "abc"}}},
    {.name = "EmptyTextKeepsWrapPending",
     .row = 5,
     .column = 80,
     .steps = {Text("z"), Text("")},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 5,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 80, .codes = "z"}}},
    {.name = "EmptyTextAtMidRowDoesNothing",
     .row = 5,
     .column = 50,
     .steps = {Text("")},
     .cursor_row = 5,
     .cursor_column = 50,
     .visible_row = 5,
     .visible_column = 50,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "Text255AtColumn1StartsOnItsRow",
     .row = 3,
     .column = 1,
     .steps = {Text(Repeat('q', 255))},
     .cursor_row = 6,
     .cursor_column = 16,
     .visible_row = 6,
     .visible_column = 16,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 3, .column = 1, .codes = Repeat('q', 80)},
               {.row = 4, .column = 1, .codes = Repeat('q', 80)},
               {.row = 5, .column = 1, .codes = Repeat('q', 80)},
               {.row = 6, .column = 1, .codes = Repeat('q', 15) + ' '}}},
    {.name = "Text256AtColumn1StartsOnItsRow",
     .row = 3,
     .column = 1,
     .steps = {Text(Repeat('q', 256))},
     .cursor_row = 6,
     .cursor_column = 17,
     .visible_row = 6,
     .visible_column = 17,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 3, .column = 1, .codes = Repeat('q', 80)},
               {.row = 4, .column = 1, .codes = Repeat('q', 80)},
               {.row = 5, .column = 1, .codes = Repeat('q', 80)},
               {.row = 6, .column = 1, .codes = Repeat('q', 16) + ' '}}},
    {.name = "Text255AtColumn2MovesToNextRow",
     .row = 3,
     .column = 2,
     .steps = {Text(Repeat('q', 255))},
     .cursor_row = 7,
     .cursor_column = 16,
     .visible_row = 7,
     .visible_column = 16,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 3, .column = 1, .codes = "     "},
               {.row = 4, .column = 1, .codes = Repeat('q', 80)},
               {.row = 5, .column = 1, .codes = Repeat('q', 80)},
               {.row = 6, .column = 1, .codes = Repeat('q', 80)},
               {.row = 7, .column = 1, .codes = Repeat('q', 15) + ' '}}},
    {.name = "Text256AtColumn2MovesToNextRow",
     .row = 3,
     .column = 2,
     .steps = {Text(Repeat('q', 256))},
     .cursor_row = 7,
     .cursor_column = 17,
     .visible_row = 7,
     .visible_column = 17,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 3, .column = 1, .codes = "     "},
               {.row = 4, .column = 1, .codes = Repeat('q', 80)},
               {.row = 5, .column = 1, .codes = Repeat('q', 80)},
               {.row = 6, .column = 1, .codes = Repeat('q', 80)},
               {.row = 7, .column = 1, .codes = Repeat('q', 16) + ' '}}},
    // The fit test counts control codes as characters: "z" and CR do not fit in column 80.
    {.name = "ControlCodesCountInTheFitTest",
     .row = 5,
     .column = 80,
     .steps = {Text("z\r")},
     .cursor_row = 7,
     .cursor_column = 1,
     .visible_row = 7,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 80, .codes = " "}, {.row = 6, .column = 1, .codes = "z"}}},
    // Deliberate: from wrap pending a text holding only CR ends the line twice, once for the
    // fit test (no room left) and once for the CR itself.
    {.name = "CarriageReturnTextAfterWrapPendingEndsTwoLines",
     .row = 5,
     .column = 80,
     .steps = {Text("z"), Text("\r")},
     .cursor_row = 7,
     .cursor_column = 1,
     .visible_row = 7,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 80, .codes = "z"}}},

    // Line ends.
    {.name = "EmptyLineMovesToNextRow",
     .row = 5,
     .column = 7,
     .steps = {Line("")},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 6,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "EmptyLineOnRow24Scrolls",
     .row = 24,
     .column = 7,
     .steps = {Line("")},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 24,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {}},
    {.name = "EmptyLineOnRow25ScrollsAndGoesToRow24",
     .row = 25,
     .column = 7,
     .steps = {Line("")},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 24,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {}},
    {.name = "LineOnRow25WritesThereAndRow25NeverMoves",
     .row = 25,
     .column = 1,
     .steps = {Line("abc")},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 24,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {{.row = 25, .column = 1, .codes = "abc"}}},
    {.name = "WrapPendingOnRow25NextRowIs24",
     .row = 25,
     .column = 80,
     .steps = {Text("x")},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 25,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {{.row = 25, .column = 80, .codes = "x"}}},
    {.name = "WrapFromRow25ScrollsAndContinuesOnRow24",
     .row = 25,
     .column = 80,
     .steps = {Text("x"), Text("y")},
     .cursor_row = 24,
     .cursor_column = 2,
     .visible_row = 24,
     .visible_column = 2,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {{.row = 25, .column = 80, .codes = "x"}, {.row = 24, .column = 1, .codes = "y"}}},

    // Glyphs that look like control codes.
    {.name = "BackspaceIsAGlyphAndMovesOn",
     .row = 5,
     .column = 10,
     .steps = {Text("a\bb")},
     .cursor_row = 5,
     .cursor_column = 13,
     .visible_row = 5,
     .visible_column = 13,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 10, .codes = "a\bb"}}},
    {.name = "CodesZeroEscapeAnd255AreGlyphs",
     .row = 5,
     .column = 10,
     .steps = {Text(WithCodes({0, 27, 255}))},
     .cursor_row = 5,
     .cursor_column = 13,
     .visible_row = 5,
     .visible_column = 13,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 10, .codes = WithCodes({0, 27, 255})}}},

    // Control codes.
    {.name = "BellBeepsWithoutMoving",
     .row = 5,
     .column = 10,
     .steps = {Text("a\ab")},
     .cursor_row = 5,
     .cursor_column = 12,
     .visible_row = 5,
     .visible_column = 12,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 10, .codes = "ab"}},
     .beeps = 1},
    {.name = "TabFromColumn1GoesToColumn9",
     .row = 5,
     .column = 1,
     .steps = {Text("\tb")},
     .cursor_row = 5,
     .cursor_column = 10,
     .visible_row = 5,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 1, .codes = "        b"}}},
    {.name = "TabOnAStopWritesAFullWidth",
     .row = 5,
     .column = 9,
     .steps = {Text("\tb")},
     .cursor_row = 5,
     .cursor_column = 18,
     .visible_row = 5,
     .visible_column = 18,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 9, .codes = "        b"}}},
    {.name = "TabFromColumn73FillsTheRow",
     .row = 5,
     .column = 73,
     .steps = {Text("\t")},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 5,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {}},
    {.name = "TabAfterWrapPendingStartsNextRow",
     .row = 5,
     .column = 80,
     .steps = {Text("z"), Text("\tb")},
     .cursor_row = 6,
     .cursor_column = 10,
     .visible_row = 6,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 80, .codes = "z"},
               {.row = 6, .column = 1, .codes = "        b"}}},
    {.name = "LineFeedEndsTheLine",
     .row = 5,
     .column = 10,
     .steps = {Text("ab\ncd")},
     .cursor_row = 6,
     .cursor_column = 3,
     .visible_row = 6,
     .visible_column = 3,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 10, .codes = "ab"}, {.row = 6, .column = 1, .codes = "cd"}}},
    {.name = "CarriageReturnOnRow24Scrolls",
     .row = 24,
     .column = 10,
     .steps = {Text("ab\rcd")},
     .cursor_row = 24,
     .cursor_column = 3,
     .visible_row = 24,
     .visible_column = 3,
     .wrap_pending = false,
     .scrolls = 1,
     .cells = {{.row = 23, .column = 10, .codes = "ab"}, {.row = 24, .column = 1, .codes = "cd"}}},
    {.name = "HomeGoesToRow1Column1",
     .row = 5,
     .column = 10,
     .steps = {Text("\vh")},
     .cursor_row = 1,
     .cursor_column = 2,
     .visible_row = 1,
     .visible_column = 2,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 1, .column = 1, .codes = "h"}}},
    {.name = "FormFeedClearsThePrintWindow",
     .row = 5,
     .column = 10,
     .steps = {Text("ab\fcd")},
     .cursor_row = 1,
     .cursor_column = 3,
     .visible_row = 1,
     .visible_column = 3,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 1, .column = 1, .codes = "cd"}, {.row = 5, .column = 10, .codes = "  "}},
     .cleared = true},
    {.name = "RightMovesOneColumn",
     .row = 5,
     .column = 10,
     .steps = {Text("\x1c"
                    "x")},
     .cursor_row = 5,
     .cursor_column = 12,
     .visible_row = 5,
     .visible_column = 12,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 10, .codes = " x"}}},
    {.name = "RightInColumn80GoesToNextRow",
     .row = 5,
     .column = 80,
     .steps = {Text("\x1c"), Text("x")},
     .cursor_row = 6,
     .cursor_column = 2,
     .visible_row = 6,
     .visible_column = 2,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 6, .column = 1, .codes = "x"}}},
    {.name = "RightInColumn80OfRow24Stays",
     .row = 24,
     .column = 80,
     .steps = {Text("\x1c")},
     .cursor_row = 24,
     .cursor_column = 80,
     .visible_row = 24,
     .visible_column = 80,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "RightInColumn80OfRow25Stays",
     .row = 25,
     .column = 80,
     .steps = {Text("\x1c")},
     .cursor_row = 25,
     .cursor_column = 80,
     .visible_row = 25,
     .visible_column = 80,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "RightFromWrapPendingGoesToNextRow",
     .row = 5,
     .column = 1,
     .steps = {Text(kFull + "\x1c")},
     .cursor_row = 6,
     .cursor_column = 1,
     .visible_row = 6,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 1, .codes = kFull}}},
    {.name = "RightFromWrapPendingOnRow24KeepsTheWrap",
     .row = 24,
     .column = 1,
     .steps = {Text(kFull + "\x1c")},
     .cursor_row = 24,
     .cursor_column = 1,
     .visible_row = 24,
     .visible_column = 80,
     .wrap_pending = true,
     .scrolls = 0,
     .cells = {{.row = 24, .column = 1, .codes = kFull}}},
    {.name = "LeftMovesOneColumn",
     .row = 5,
     .column = 10,
     .steps = {Text("\x1d")},
     .cursor_row = 5,
     .cursor_column = 9,
     .visible_row = 5,
     .visible_column = 9,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "LeftInColumn1GoesToColumn80Above",
     .row = 5,
     .column = 1,
     .steps = {Text("\x1d")},
     .cursor_row = 4,
     .cursor_column = 80,
     .visible_row = 4,
     .visible_column = 80,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "LeftInColumn1OfRow1Stays",
     .row = 1,
     .column = 1,
     .steps = {Text("\x1d")},
     .cursor_row = 1,
     .cursor_column = 1,
     .visible_row = 1,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "LeftInColumn1OfRow25Stays",
     .row = 25,
     .column = 1,
     .steps = {Text("\x1d")},
     .cursor_row = 25,
     .cursor_column = 1,
     .visible_row = 25,
     .visible_column = 1,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "LeftFromWrapPendingGoesToColumn79",
     .row = 5,
     .column = 1,
     .steps = {Text(kFull + "\x1d")},
     .cursor_row = 5,
     .cursor_column = 79,
     .visible_row = 5,
     .visible_column = 79,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 5, .column = 1, .codes = kFull}}},
    {.name = "UpMovesOneRow",
     .row = 5,
     .column = 10,
     .steps = {Text("\x1e")},
     .cursor_row = 4,
     .cursor_column = 10,
     .visible_row = 4,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "UpOnRow1Stays",
     .row = 1,
     .column = 10,
     .steps = {Text("\x1e")},
     .cursor_row = 1,
     .cursor_column = 10,
     .visible_row = 1,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "UpOnRow25Stays",
     .row = 25,
     .column = 10,
     .steps = {Text("\x1e")},
     .cursor_row = 25,
     .cursor_column = 10,
     .visible_row = 25,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    // A vertical move keeps the column, so a pending wrap stays pending.
    {.name = "UpFromWrapPendingKeepsTheWrap",
     .row = 5,
     .column = 1,
     .steps = {Text(kFull + "\x1e" + "b")},
     .cursor_row = 5,
     .cursor_column = 2,
     .visible_row = 5,
     .visible_column = 2,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {{.row = 4, .column = 1, .codes = " "},
               {.row = 5, .column = 1, .codes = "b" + Repeat('a', 79)}}},
    {.name = "DownMovesOneRow",
     .row = 5,
     .column = 10,
     .steps = {Text("\x1f")},
     .cursor_row = 6,
     .cursor_column = 10,
     .visible_row = 6,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "DownOnRow24StaysWithoutScrolling",
     .row = 24,
     .column = 10,
     .steps = {Text("\x1f")},
     .cursor_row = 24,
     .cursor_column = 10,
     .visible_row = 24,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
    {.name = "DownOnRow25Stays",
     .row = 25,
     .column = 10,
     .steps = {Text("\x1f")},
     .cursor_row = 25,
     .cursor_column = 10,
     .visible_row = 25,
     .visible_column = 10,
     .wrap_pending = false,
     .scrolls = 0,
     .cells = {}},
};

// Builds a fresh, labelled screen for each case, since GoogleTest creates a new fixture object per
// test. A case is then judged by what it printed and by where the labels have gone.
class PrintTest : public ::testing::TestWithParam<PrintCase> {
 protected:
  // Writes the labels with the same calls that are under test. A label fills columns 41 to 43, so
  // it never reaches column 80 and causes neither a wrap nor a scroll, not even on rows 24 and 25.
  PrintTest() {
    for (int row = 1; row <= Screen::kRows; ++row) {
      screen_.PlaceCursor(row, kLabelColumn);
      screen_.PrintText(Label(row));
    }
  }

  // Plays the steps in order without checking anything in between; only the state after the last
  // step is compared.
  void Run(const PrintCase& c) {
    // Also moves the cursor away from row 25, where the constructor left it behind the last label.
    screen_.PlaceCursor(c.row, c.column);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Kind::kText:
          // The text goes over in one call because the fit test measures a call's whole text.
          // "z\r" at column 80 of row 5 is two codes for one column, so "z" moves to row 6 and the
          // CR ends on row 7.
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
    // Row 25 is outside the print window, so its label is expected unchanged after a scroll and
    // after a clear. This test has to come first, because the next one would call the row blank.
    if (row == Screen::kRows) {
      return Label(row);
    }
    // Rows scrolled in at the bottom are blank: after one scroll row 24 would need the label of
    // row 25, which does not take part, since 24 + 1 is beyond the last print row.
    if (c.cleared || row + c.scrolls > Screen::kLastPrintRow) {
      return std::string(kLabelLength, ' ');
    }
    // After one scroll row 5 shows what row 6 held, so "L06" is expected there.
    return Label(row + c.scrolls);
  }

  // Tells whether a case states cells of its own in the label columns of this row. Such a row is
  // left to the comparison of the cells, because the label there has been overwritten.
  static bool CoversLabel(const PrintCase& c, int row) {
    for (const CellsAt& cells : c.cells) {
      // The last column the codes fill: 80 codes from column 1 end in column 80. Empty codes give
      // a value one before their start.
      int last = cells.column + static_cast<int>(cells.codes.size()) - 1;
      // Two ranges overlap when each starts no later than the other ends. Columns 1 to 80 meet the
      // label's 41 to 43, while "ab" in columns 10 and 11 does not. One shared column is enough.
      if (cells.row == row && cells.column < kLabelColumn + static_cast<int>(kLabelLength) &&
          last >= kLabelColumn) {
        return true;
      }
    }
    return false;
  }

  // Declared before the screen, which is built with it and so needs it to exist first and be
  // destroyed last. It also counts the beeps.
  testing_support::RecordingDisplay display_;
  Screen screen_{display_};
};

// Runs once for each entry of kCases, with the cursor compared first, then the beeps and cells,
// and the labels last.
TEST_P(PrintTest, CellsCursorAndScrolls) {
  const PrintCase& c = GetParam();
  Run(c);

  EXPECT_EQ(screen_.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen_.CursorColumn(), c.cursor_column);
  // Checked apart from the logical cursor, because the two part ways while a wrap is pending.
  EXPECT_EQ(screen_.VisibleCursorRow(), c.visible_row);
  EXPECT_EQ(screen_.VisibleCursorColumn(), c.visible_column);
  EXPECT_EQ(screen_.wrap_pending(), c.wrap_pending);
  // The labels contain no bell code, so the count belongs to the steps of the case alone.
  EXPECT_EQ(display_.beeps, c.beeps);
  for (const CellsAt& cells : c.cells) {
    // RowText is indexed from 0 and columns count from 1, hence the minus 1. Exactly as many
    // characters are compared as the case lists.
    EXPECT_EQ(screen_.RowText(cells.row).substr(cells.column - 1, cells.codes.size()), cells.codes)
        << "row " << cells.row << " from column " << cells.column;
  }
  // Goes over all the rows, not just those a case mentions, so a missing or extra scroll shows up
  // even where a case lists no cells.
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (CoversLabel(c, row)) {
      continue;
    }
    // One scroll too many would show "L07" on row 5 where "L06" is expected, so the message tells
    // how far the window has moved.
    EXPECT_EQ(screen_.RowText(row).substr(kLabelColumn - 1, kLabelLength), ExpectedLabel(c, row))
        << "label of row " << row;
  }
}

// Uses the case name in place of a running number, so a single case can be picked with a test
// filter and keeps its name when others are added.
INSTANTIATE_TEST_SUITE_P(Cases, PrintTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
