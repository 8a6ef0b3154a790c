/*
 * Checks how the transcript file is read onto the text screen and how a new one is started. A
 * transcript begins with a colour line, and the text behind it is shown from row 3 down, below a
 * two-row header. The parameterised suites run one test body over a table of cases, so the two
 * page loaders share their expectations and differ where the table says so. State passes through
 * the fixture's rt_: its shared variables, its screen and file number 1. The tests write a
 * transcript, make one call and then compare all three.
 */
#include "console/transcript.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "console_fixture.h"
#include "services/service_error.h"

namespace {

using testing_support::NumberedTranscript;

// Row 2 is compared with this whole text, so a change to the viewer's status wording has to be
// made here too.
const std::string kViewerStatus = "Press R to reset, C to append, ESC to exit, Up/Down to scroll";

struct ColourLineCase {
  const char* name;
  // The colour text is whatever stands from the sixth character on, provided COLOR occurs
  // somewhere in the line. "COLOR 12" gives " 12" with its blank, and "ab   9 COLOR" gives "9
  // COLOR", which reads as 9.
  std::string line;
  std::string colour_text;
  // Values from 1 to 15 are taken and the rest fall back to 7. In "xCOLOR 9" the sixth character
  // is the R, so "R 9" has no leading number and 7 results.
  int foreground;
};

class ColourLineTest : public testing_support::ConsoleFixture,
                       public ::testing::WithParamInterface<ColourLineCase> {};

TEST_P(ColourLineTest, SetsColourTextClearsTheScreenAndSetsTheForeground) {
  const ColourLineCase& c = GetParam();
  // Background 1 sits in the high four bits of the attribute, so colour 12 must leave 0x10 | 12 =
  // 0x1C.
  rt_.screen.SetColour(9, 1);
  rt_.screen.PrintLine("old text");

  console::ApplyColourLine(rt_, c.line);

  EXPECT_EQ(rt_.vars.ColourText, c.colour_text);
  EXPECT_EQ(rt_.screen.attribute(), 0x10 | c.foreground) << "the background stays";
  EXPECT_TRUE(PrintWindowBlank());
  EXPECT_EQ(rt_.screen.CursorRow(), 1);
}

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 4.5 gives 4. The colour text
// keeps the fraction as written, but becomes "7" when the fallback applies.
INSTANTIATE_TEST_SUITE_P(
    Lines, ColourLineTest,
    ::testing::Values(
        ColourLineCase{"Twelve", "COLOR 12", " 12", 12},
        ColourLineCase{"Fifteen", "COLOR 15", " 15", 15},
        ColourLineCase{"Sixteen", "COLOR 16", "7", 7}, ColourLineCase{"Zero", "COLOR 0", "7", 7},
        ColourLineCase{"Negative", "COLOR -3", "7", 7},
        ColourLineCase{"LowerCaseWord", "color 5", "7", 7}, ColourLineCase{"NoWord", "ab", "7", 7},
        ColourLineCase{"Empty", "", "7", 7}, ColourLineCase{"WordOnly", "COLOR", "7", 7},
        ColourLineCase{"Fraction", "COLOR 2.5", " 2.5", 2},
        ColourLineCase{"HalfToEvenUp", "COLOR 3.5", " 3.5", 4},
        ColourLineCase{"HalfToEvenDown", "COLOR 4.5", " 4.5", 4},
        ColourLineCase{"SixthCharacterOnWhateverPrecedes", "ab   9 COLOR", "9 COLOR", 9},
        ColourLineCase{"WordLaterInTheLine", "xCOLOR 9", "7", 7}),
    [](const auto& info) { return std::string(info.param.name); });

struct LoaderCase {
  const char* name;
  // Returns -1 when the page was shown and 0 when an error was reported instead.
  int (*load)(services::Runtime&);
  // True for the loader that stores the line count in TotalLines; the other must leave the old
  // value there.
  bool counts_total;
};

const LoaderCase kLoaders[] = {{"FirstPage", console::LoadFirstPage, false},
                               {"LastPage", console::LoadLastPage, true}};

class LoaderTest : public testing_support::ConsoleFixture,
                   public ::testing::WithParamInterface<LoaderCase> {
 protected:
  // Start values that a successful load in these tests does not produce, so a variable that was
  // left alone can be told from one that was written.
  void SetUp() override {
    rt_.vars.TotalLines = 99;
    rt_.vars.ShownLines = 98;
    rt_.vars.SavedRow = 17;
    rt_.vars.SavedCol = 5;
  }
};

TEST_P(LoaderTest, ShowsTheTextInItsColourBelowTheViewerHeader) {
  // The last line has no line end and must still be shown and counted.
  WriteTranscript("COLOR 12\r\nab\r\nc");

  EXPECT_EQ(GetParam().load(rt_), -1);

  EXPECT_EQ(Row(1), "<< Scribomata >>");
  EXPECT_EQ(Row(2), kViewerStatus);
  EXPECT_EQ(Row(3), "ab");
  EXPECT_EQ(Row(4), "c");
  EXPECT_EQ(Foreground(3, 1), 12);
  EXPECT_EQ(Foreground(4, 1), 12);
  const auto& vars = rt_.vars;
  EXPECT_EQ(vars.LineCount, 2);
  EXPECT_EQ(vars.ShownLines, 2);
  EXPECT_EQ(vars.TotalLines, GetParam().counts_total ? 2 : 99);
  // Two header rows and two text rows leave the cursor at the start of row 5, and that position is
  // saved.
  EXPECT_EQ(vars.SavedRow, 5);
  EXPECT_EQ(vars.SavedCol, 1);
  EXPECT_EQ(vars.ColourText, " 12");
  EXPECT_FALSE(rt_.files.IsOpen(1));
}

TEST_P(LoaderTest, MissingTranscriptIsReportedAndLeavesTheWindowAlone) {
  // Puts the message in a known row. The cursor in row 4 afterwards shows that one line was
  // printed and the screen was not started afresh.
  rt_.screen.PlaceCursor(3, 1);

  EXPECT_EQ(GetParam().load(rt_), 0);

  EXPECT_EQ(Row(3), "Error: File not found");
  EXPECT_EQ(rt_.screen.CursorRow(), 4);
  const auto& vars = rt_.vars;
  EXPECT_EQ(vars.TotalLines, 99);
  EXPECT_EQ(vars.ShownLines, 98);
  EXPECT_EQ(vars.SavedRow, 17);
  EXPECT_EQ(vars.SavedCol, 5);
}

// Here the open succeeds and reading the colour line fails, so the error path has to close the
// file itself.
TEST_P(LoaderTest, EmptyFileIsReportedAndClosed) {
  WriteTranscript("");
  rt_.screen.PlaceCursor(3, 1);

  EXPECT_EQ(GetParam().load(rt_), 0);

  EXPECT_EQ(Row(3), "Error: Input past end of file");
  EXPECT_FALSE(rt_.files.IsOpen(1));
}

TEST_P(LoaderTest, CtrlZEndsTheReadableText) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\x1aef" would
  // be read as one character.
  WriteTranscript(
      "COLOR 3\r\nab\r\ncd\x1a"
      "ef\r\ngh");

  EXPECT_EQ(GetParam().load(rt_), -1);

  EXPECT_EQ(Row(3), "ab");
  EXPECT_EQ(Row(4), "cd");
  EXPECT_TRUE(Row(5).empty());
  EXPECT_EQ(rt_.vars.ShownLines, 2);
}

TEST_P(LoaderTest, LongLineWrapsButCountsOnce) {
  WriteTranscript("COLOR 3\r\n" + std::string(100, 'x') + "\r\n" + std::string(80, 'y') + "\r\nz");

  EXPECT_EQ(GetParam().load(rt_), -1);

  EXPECT_EQ(Row(3), std::string(80, 'x'));
  EXPECT_EQ(Row(4), std::string(20, 'x'));
  EXPECT_EQ(Row(5), std::string(80, 'y'));
  EXPECT_EQ(Row(6), "z");
  // Lines are counted, not rows: the 100 characters take rows 3 and 4, yet three lines are shown.
  // The line of exactly 80 adds no empty row, so z stands in row 6 and the saved row is 7.
  EXPECT_EQ(rt_.vars.ShownLines, 3);
  EXPECT_EQ(rt_.vars.SavedRow, 7);
}

INSTANTIATE_TEST_SUITE_P(Loaders, LoaderTest, ::testing::ValuesIn(kLoaders),
                         [](const auto& info) { return std::string(info.param.name); });

// A page of thirty lines fills the window's twenty-one rows from the first line or up to
// the last.
struct ThirtyLinesCase {
  LoaderCase loader;
  int first_line;
  int last_line;
};

class ThirtyLinesTest : public testing_support::ConsoleFixture,
                        public ::testing::WithParamInterface<ThirtyLinesCase> {};

TEST_P(ThirtyLinesTest, ShowTwentyOneLines) {
  const ThirtyLinesCase& c = GetParam();
  rt_.vars.TotalLines = 99;  // left alone unless the loader counts the lines
  WriteTranscript(NumberedTranscript("12", 30));

  EXPECT_EQ(c.loader.load(rt_), -1);

  EXPECT_EQ(Row(1), "<< Scribomata >>");
  EXPECT_EQ(Row(2), kViewerStatus);
  EXPECT_EQ(Row(3), "line " + std::to_string(c.first_line));
  EXPECT_EQ(Row(23), "line " + std::to_string(c.last_line));
  EXPECT_TRUE(Row(24).empty());
  EXPECT_EQ(rt_.vars.TotalLines, c.loader.counts_total ? 30 : 99);
  // ShownLines is the number of the last line on the screen, not the rows used: the last page
  // shows 21 lines, 10 to 30, and stores 30.
  EXPECT_EQ(rt_.vars.ShownLines, c.last_line);
  EXPECT_EQ(rt_.vars.SavedRow, 24);
  EXPECT_EQ(rt_.vars.SavedCol, 1);
}

INSTANTIATE_TEST_SUITE_P(Loaders, ThirtyLinesTest,
                         ::testing::Values(ThirtyLinesCase{kLoaders[0], 1, 21},
                                           ThirtyLinesCase{kLoaders[1], 10, 30}),
                         [](const auto& info) { return std::string(info.param.loader.name); });

class PageTest : public testing_support::ConsoleFixture {};

// The line end behind the colour does not begin a text line. The last page accepts that as zero
// lines and saves row 3, the first row of text.
TEST_F(PageTest, OnlyAColourLineIsAnEmptyLastPage) {
  WriteTranscript("COLOR 5\r\n");

  EXPECT_EQ(console::LoadLastPage(rt_), -1);

  EXPECT_EQ(rt_.vars.LineCount, 0);
  EXPECT_EQ(rt_.vars.ShownLines, 0);
  EXPECT_EQ(rt_.vars.TotalLines, 0);
  EXPECT_EQ(rt_.vars.SavedRow, 3);
}

// Unlike the last page, the first page needs at least one text line and reports the end of the
// file without it.
TEST_F(PageTest, OnlyAColourLineHasNoFirstPage) {
  WriteTranscript("COLOR 5\r\n");

  EXPECT_EQ(console::LoadFirstPage(rt_), 0);

  EXPECT_EQ(Row(3), "Error: Input past end of file");
  EXPECT_FALSE(rt_.files.IsOpen(1));
}

TEST_F(PageTest, ReopenLeavesTheFileOpenAtTheFirstTextLine) {
  WriteTranscript("COLOR 6\r\nfirst\r\nsecond");
  // A stale count, so that the reset to 0 can be seen.
  rt_.vars.LineCount = 7;
  rt_.screen.PrintLine("old");

  console::ReopenTranscript(rt_);

  EXPECT_EQ(rt_.vars.LineCount, 0);
  EXPECT_TRUE(PrintWindowBlank());
  EXPECT_EQ(rt_.screen.CursorRow(), 3);
  EXPECT_EQ(rt_.screen.CursorColumn(), 1);
  EXPECT_EQ(rt_.screen.attribute() & 0x0F, 6);
  // Stops the test here if the file is closed. The read that follows must give "first", which
  // shows that the colour line has already been consumed.
  ASSERT_TRUE(rt_.files.IsOpen(1));
  EXPECT_EQ(rt_.files.ReadLine(1), "first");
}

// For the same missing file the loaders print a message and return 0; here the ServiceError
// reaches the caller, who has to catch it.
TEST_F(PageTest, ReopenHasNoTrapOfItsOwn) {
  try {
    console::ReopenTranscript(rt_);
    FAIL() << "no failure raised";
  } catch (const services::ServiceError& failure) {
    EXPECT_EQ(failure.number(), services::kFileNotFound);
  }
}

// ---------------------------------------------------------------- a new transcript

struct EarlierCase {
  const char* name;
  std::optional<std::string> earlier;  // nothing: no transcript
  // Whether the old bytes must turn up in PRINTCOL.001. A case with true here needs a value in
  // earlier, because the test dereferences it.
  bool kept;
};

// GoogleTest calls this to describe the parameter, so its output names the case.
void PrintTo(const EarlierCase& c, std::ostream* out) {
  *out << c.name;
}

class StartTranscriptTest : public testing_support::ConsoleFixture,
                            public ::testing::WithParamInterface<EarlierCase> {};

// Only what a new text would erase is kept: a transcript holding no more than a colour line
// is replaced as it is.
TEST_P(StartTranscriptTest, KeepsAnEarlierTranscriptThatHoldsText) {
  const EarlierCase& c = GetParam();
  if (c.earlier)
    WriteTranscript(*c.earlier);
  rt_.vars.ColourText = "9";

  console::StartTranscript(rt_);

  ASSERT_TRUE(rt_.files.IsOpen(1));
  // StartTranscript leaves the file open under number 1; it is closed before its contents are
  // compared.
  rt_.files.CloseFile(1);
  EXPECT_EQ(Transcript(), "COLOR 9\r\n");
  EXPECT_EQ(std::filesystem::exists(dir_.path() / "PRINTCOL.001"), c.kept);
  if (c.kept) {
    EXPECT_EQ(dir_.ReadFile("PRINTCOL.001"), *c.earlier);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.002"));
}

// Replaced without a copy are an empty file and exactly "COLOR ", a number from 1 to 15 without a
// leading zero, and then nothing or CR LF. One byte more or another spelling means the file is
// kept, even if the readable text ends before that byte, as with Ctrl+Z. LongestLfLine is 8 +
// 32758 + 1 = 32767 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Earlier, StartTranscriptTest,
    ::testing::Values(EarlierCase{"None", std::nullopt, false}, EarlierCase{"Empty", "", false},
                      EarlierCase{"ColourLine", "COLOR 12\r\n", false},
                      EarlierCase{"ColourLineWithoutItsEnd", "COLOR 12", false},
                      EarlierCase{"OneKey", "COLOR 12\r\nx", true},
                      EarlierCase{"EnterAlone", "COLOR 12\r\n\r\n", true},
                      EarlierCase{"NoColourLine", "Dear diary", true},
                      EarlierCase{"TextBehindACtrlZ",
                                  "COLOR 12\r\n\x1a"
                                  "x",
                                  true},
                      EarlierCase{"OnlyACtrlZ", "\x1a", true},
                      // Saved by an editor or a tool with LF line ends, or with a CR alone.
                      EarlierCase{"LfLineEnds", "COLOR 5\nmy chapter one\nit was dark\n", true},
                      EarlierCase{"LongestLfLine", "COLOR 5\n" + std::string(32767 - 9, 'x') + "\n",
                                  true},
                      EarlierCase{"CrThenOneByte", "COLOR 5\rx", true},
                      EarlierCase{"LfAfterColourLine", "COLOR 5\r\n\n", true},
                      EarlierCase{"OwnColourLineWithAByteMore", "COLOR 5\r\nx", true},
                      EarlierCase{"TextBehindTheColourNoLineEnd", "COLOR 5 my notes", true},
                      EarlierCase{"ColourWithALetter", "COLOR 5x", true},
                      EarlierCase{"ColourLineWithCrAlone", "COLOR 5\r", true},
                      // Colours the program never writes: the file is someone else's.
                      EarlierCase{"Colour16", "COLOR 16", true},
                      EarlierCase{"Colour0", "COLOR 0\r\n", true},
                      EarlierCase{"LeadingZero", "COLOR 07\r\n", true},
                      EarlierCase{"BlankBeforeTheColour", "COLOR  7", true},
                      EarlierCase{"LowerCaseWord", "color 7\r\n", true},
                      EarlierCase{"WordAlone", "COLOR \r\n", true},
                      // What the program writes itself for a text without a key.
                      EarlierCase{"OwnColourLine5", "COLOR 5\r\n", false},
                      EarlierCase{"OwnColourLine15", "COLOR 15", false},
                      EarlierCase{"OwnColourLine10", "COLOR 10\r\n", false},
                      EarlierCase{"OwnColourLine1", "COLOR 1", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
