/*
 * Feeds scripted keys to console::RunViewer and checks what it leaves behind: the screen rows, the
 * counters in rt_.vars, the transcript and the sound cues. A test writes a transcript and loads
 * its last page with Open, then sends keys with Press. An empty result means the viewer still
 * waits for a key; otherwise it holds the state that comes next. The runtime and the host live on
 * between presses, so a press goes on from the window the last one left.
 */
#include "console/viewer.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/transcript.h"
#include "console_fixture.h"

namespace {

using console::MainState;
using testing_support::ExtendedKey;
using testing_support::NumberedTranscript;

const std::string kEnter = console::kEnterKey;
const std::string kEscape = console::kEscapeKey;
const std::string kUp = ExtendedKey(services::kScanUp);
const std::string kDown = ExtendedKey(services::kScanDown);
const std::string kTitle = "<< Scribomata >>";
const std::string kStopTitle = "<< Scribomata >>       { STOP }";
const std::string kViewerStatus = "Press R to reset, C to append, ESC to exit, Up/Down to scroll";
const std::string kTypingStatus = "Press ALT+64 to save and reset, ESC to save and exit";

// The viewer as the main loop enters it: the last page shown.
class ViewerTest : public testing_support::ConsoleFixture {
 protected:
  void Open(const std::string& transcript) {
    WriteTranscript(transcript);
    ASSERT_EQ(console::LoadLastPage(rt_), -1);
  }
  // Feeds the keys to the viewer; empty when it still waits for a key afterwards.
  std::optional<MainState> Press(std::initializer_list<std::string> keys) {
    host_.Script(keys);
    return RunUntilState([&] { return console::RunViewer(rt_); });
  }
  // The braces make a one-element list and so pick the overload above; a plain Press(key) would
  // call this one again without end.
  std::optional<MainState> Press(const std::string& key) { return Press({key}); }

  void ExpectWindow(int first_line, int last_line) {
    EXPECT_EQ(Row(3), "line " + std::to_string(first_line));
    EXPECT_EQ(Row(2 + last_line - first_line + 1), "line " + std::to_string(last_line));
    EXPECT_EQ(rt_.vars.ShownLines, last_line);
  }
};

struct Step {
  std::string key;
  int first_line;
  int last_line;
  bool stop;
};

TEST_F(ViewerTest, ThirtyLinesScrollLineByLineBetweenTheirEnds) {
  Open(NumberedTranscript("12", 30));
  std::vector<Step> steps;
  // With 21 lines to a window, thirty lines open at 10 to 30. Nine Ups follow, from 9 to 29 (top
  // 29 - 20) back to 1 to 21; the tenth finds the end.
  for (int bottom = 29; bottom >= 21; --bottom)
    steps.push_back({kUp, bottom - 20, bottom, false});
  steps.push_back({kUp, 1, 21, true});
  // B shows the first page, which is this very window, so only the title changes.
  steps.push_back({"B", 1, 21, false});
  for (int bottom = 22; bottom <= 30; ++bottom)
    steps.push_back({kDown, bottom - 20, bottom, false});
  steps.push_back({kDown, 10, 30, true});

  ExpectWindow(10, 30);
  for (const Step& step : steps) {
    SCOPED_TRACE("to " + std::to_string(step.last_line) + (step.stop ? " stop" : ""));
    EXPECT_FALSE(Press(step.key));
    ExpectWindow(step.first_line, step.last_line);
    EXPECT_EQ(Row(1), step.stop ? kStopTitle : kTitle);
    EXPECT_EQ(Row(2), kViewerStatus);
    EXPECT_TRUE(Row(24).empty());
    EXPECT_EQ(Foreground(3, 1), 12);
    EXPECT_EQ(rt_.vars.TotalLines, 30);
  }
}

// Only the capitals scroll; "h" and "p" are among the ignored keys below. The PC scan codes of Up
// and Down, 72 and 80, are also the character codes of H and P.
TEST_F(ViewerTest, LettersHAndPScrollLikeTheArrows) {
  Open(NumberedTranscript("12", 30));

  EXPECT_FALSE(Press("H"));
  ExpectWindow(9, 29);
  EXPECT_FALSE(Press("P"));
  ExpectWindow(10, 30);
}

class ShortTranscriptTest : public ViewerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShortTranscriptTest, MovesOnlyShowTheStopBar) {
  const int lines = GetParam();
  Open(NumberedTranscript("4", lines));
  const std::vector<std::string> text = AllRows();

  for (const std::string& key : {kUp, kDown}) {
    EXPECT_FALSE(Press(key));
    EXPECT_EQ(Row(1), kStopTitle);
    for (int row = 3; row <= 24; ++row)
      EXPECT_EQ(Row(row), text[row - 1]) << "row " << row;
    EXPECT_EQ(rt_.vars.ShownLines, lines);
  }
  EXPECT_FALSE(Press("B"));
  EXPECT_EQ(AllRows(), text) << "the same lines again, under the plain title";
}

// 21 lines just fill the window, the longest text that cannot scroll; with 22, Up would move it.
INSTANTIATE_TEST_SUITE_P(Lines, ShortTranscriptTest, ::testing::Values(1, 5, 21));

TEST_F(ViewerTest, WindowCountsTextLinesNotRows) {
  std::string transcript = "COLOR 3";
  for (int i = 1; i <= 23; ++i) {
    transcript += "\r\nline " + std::to_string(i) + (i == 5 ? std::string(93, '.') : "");
  }
  Open(transcript);

  EXPECT_FALSE(Press(kUp));

  EXPECT_EQ(rt_.vars.ShownLines, 22);
  EXPECT_EQ(Row(3), "line 3") << "line 5 takes two rows, so only 20 lines fit";
  EXPECT_EQ(Row(23), "line 22");
}

class IgnoredKeyTest : public ViewerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(IgnoredKeyTest, LeavesTheWindowAlone) {
  Open(NumberedTranscript("12", 30));
  // The title row is compared too, so an ignored key must not bring up the stop title either.
  const std::vector<std::string> screen = AllRows();

  EXPECT_FALSE(Press(GetParam()));

  EXPECT_EQ(AllRows(), screen);
  EXPECT_EQ(rt_.vars.ShownLines, 30);
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKeyTest,
                         ::testing::Values("h", "p", "x", kEnter, ExtendedKey(services::kScanLeft),
                                           ExtendedKey(services::kScanRight)));

struct LeaveCase {
  const char* name;
  std::string key;
  MainState next;
};

class LeaveTest : public ViewerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveTest, ReturnsTheNextState) {
  Open(NumberedTranscript("12", 30));

  EXPECT_EQ(Press(GetParam().key), GetParam().next);
}

// Insert has the PC scan code 82, the character code of R, and resets like the letter.
INSTANTIATE_TEST_SUITE_P(Keys, LeaveTest,
                         ::testing::Values(LeaveCase{"E", "E", MainState::kViewTranscript},
                                           LeaveCase{"LowerE", "e", MainState::kViewTranscript},
                                           LeaveCase{"R", "R", MainState::kColourMenu},
                                           LeaveCase{"LowerR", "r", MainState::kColourMenu},
                                           LeaveCase{"InsertIsR",
                                                     ExtendedKey(services::kScanInsert),
                                                     MainState::kColourMenu},
                                           LeaveCase{"Escape", kEscape, MainState::kExitProgram}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, ResetClearsTheScreen) {
  Open(NumberedTranscript("12", 3));

  EXPECT_EQ(Press("r"), MainState::kColourMenu);

  EXPECT_TRUE(PrintWindowBlank());
  EXPECT_EQ(rt_.vars.LineCount, 0);
}

class FirstPageKeyTest : public ViewerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(FirstPageKeyTest, ShowsTheFirstPage) {
  Open(NumberedTranscript("12", 30));

  EXPECT_FALSE(Press(GetParam()));

  ExpectWindow(1, 21);
  EXPECT_EQ(Row(1), kTitle);
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstPageKeyTest,
                         ::testing::Values("B", "b", ExtendedKey(services::FunctionKeyScan(8))));

TEST_F(ViewerTest, FailedFirstPageReturnsToTheColourMenu) {
  Open(NumberedTranscript("12", 30));
  // Emptied only now, because Open needs a load that works; B then reads the file again and finds
  // nothing in it.
  WriteTranscript("");

  EXPECT_EQ(Press("B"), MainState::kColourMenu);

  EXPECT_EQ(Row(3), "Error: Input past end of file") << "the page load printed its error";
}

class AppendKeyTest : public ViewerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AppendKeyTest, TypingContinuesBelowTheLastLine) {
  InstallClips();
  Open("COLOR 12\r\nab\r\nc");

  // One Press covers both screens: C starts the typing inside the same RunViewer call, which then
  // takes x and y and waits for more.
  EXPECT_FALSE(Press({GetParam(), "x", "y"}));

  EXPECT_EQ(Row(1), kTitle);
  EXPECT_EQ(Row(2), kTypingStatus);
  EXPECT_EQ(Row(3), "ab");
  EXPECT_EQ(Row(4), "c");
  EXPECT_EQ(Row(5), "xy_");
  EXPECT_EQ(Foreground(5, 1), 12);
  EXPECT_EQ(rt_.vars.TypingMode, -1);
  // The line being typed is not counted before its Enter, so only "ab" and "c" are.
  EXPECT_EQ(rt_.vars.LineCount, 2);
  EXPECT_EQ(Transcript(), "COLOR 12\r\nab\r\nc\r\nxy");
  EXPECT_EQ(Cues(), "KK") << "no return cue at the first pass";
}

INSTANTIATE_TEST_SUITE_P(Keys, AppendKeyTest,
                         ::testing::Values("C", "c", ExtendedKey(services::FunctionKeyScan(9))));

TEST_F(ViewerTest, AppendEndsLikeTyping) {
  Open("COLOR 12\r\nab\r\nc");

  EXPECT_EQ(Press({"C", "x", kEscape}), MainState::kViewTranscript);
  EXPECT_FALSE(rt_.files.IsOpen(1));
  // "@" is character 64, the ALT+64 of the status line. This append follows the first without a
  // new Open, on the text that one saved.
  EXPECT_EQ(Press({"C", "y", "@"}), MainState::kColourMenu);

  EXPECT_EQ(Transcript(), "COLOR 12\r\nab\r\nc\r\nx\r\ny");
  EXPECT_TRUE(PrintWindowBlank());
  EXPECT_EQ(rt_.vars.LineCount, 0);
}

struct ScrolledCase {
  const char* name;
  std::vector<std::string> keys;
};

class AppendAfterScrollingTest : public ViewerTest,
                                 public ::testing::WithParamInterface<ScrolledCase> {};

// Wherever the window was scrolled to, typing goes on below the last page and counts every
// line.
TEST_P(AppendAfterScrollingTest, ShowsTheLastPageFirstAndCountsAllLines) {
  Open(NumberedTranscript("12", 30));
  // The keys sit in a vector, which Press does not take, so they are queued here and read by a
  // single run of the viewer.
  for (const std::string& key : GetParam().keys)
    host_.Script(key);
  ASSERT_FALSE(RunUntilState([&] { return console::RunViewer(rt_); }));

  EXPECT_FALSE(Press({"C", "z"}));

  EXPECT_EQ(Row(3), "line 10");
  EXPECT_EQ(Row(23), "line 30");
  EXPECT_EQ(Row(24), "z_");
  EXPECT_EQ(rt_.vars.LineCount, 30);
  EXPECT_EQ(Transcript(), NumberedTranscript("12", 30) + "\r\nz");
}

INSTANTIATE_TEST_SUITE_P(Scrolls, AppendAfterScrollingTest,
                         ::testing::Values(ScrolledCase{"Up", {kUp}},
                                           ScrolledCase{"UpThenDownToTheEnd", {kUp, kDown}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, AppendToATextEndingWithEnterLeavesAnEmptyLine) {
  Open("COLOR 4\r\nab\r\n");

  // The text already ends with a line break and the append puts another before "z", which leaves
  // the empty line.
  EXPECT_EQ(Press({"C", "z", "@"}), MainState::kColourMenu);

  EXPECT_EQ(Transcript(), "COLOR 4\r\nab\r\n\r\nz");
}

TEST_F(ViewerTest, AppendToALongTranscriptRedrawsAtTheFirstEnter) {
  InstallClips();
  Open(NumberedTranscript("12", 30));

  EXPECT_FALSE(Press({"C", "a", kEnter}));

  EXPECT_EQ(Row(1), kTitle);
  EXPECT_EQ(Row(2), kTypingStatus);
  EXPECT_EQ(Row(22), "line 30");
  EXPECT_EQ(Row(23), "a");
  EXPECT_EQ(Row(24), "_");
  EXPECT_EQ(Foreground(24, 1), 12);
  EXPECT_EQ(rt_.vars.LineCount, 31);
  EXPECT_EQ(Transcript(), NumberedTranscript("12", 30) + "\r\na\r\n");
  EXPECT_EQ(Cues(), "KR");
}

// A page rings once at most, however many bells the lines it printed hold; the bells of
// lines far above the page need not ring.
TEST_F(ViewerTest, APageRingsOnceAtMost) {
  std::string transcript = "COLOR 12";
  for (int i = 1; i <= 100; ++i) {
    const bool bells = i == 10 || i == 95 || i == 97;
    transcript += "\r\nline " + std::to_string(i) + (bells ? "\a\a" : "");
  }
  Open(transcript);
  EXPECT_EQ(host_.display_.beeps, 1) << "L";

  // Each window holds a line with bells: 79 to 99, then 1 to 21, 2 to 22 and 3 to 23.
  const struct {
    std::string key;
    int beeps;
  } steps[] = {{kUp, 1}, {"B", 1}, {kDown, 1}, {kDown, 1}};
  for (const auto& step : steps) {
    const int before = host_.display_.beeps;
    EXPECT_FALSE(Press(step.key));
    EXPECT_EQ(host_.display_.beeps - before, step.beeps) << "window to " << rt_.vars.ShownLines;
  }

  WriteTranscript(NumberedTranscript("12", 100).insert(20, "\a"));
  const int before = host_.display_.beeps;
  ASSERT_EQ(console::LoadLastPage(rt_), -1);
  EXPECT_EQ(host_.display_.beeps, before) << "the bell of line 2 is not among the last lines";
}

TEST_F(ViewerTest, FailedRedrawReachesTheCaller) {
  Open(NumberedTranscript("12", 30));
  // The page is already loaded, so the failure comes from the redraw that Up asks for, and its
  // exception must get out of RunViewer.
  std::filesystem::remove(dir_.path() / "PRINTCOL.TXT");

  EXPECT_THROW(Press(kUp), services::ServiceError);
}

}  // namespace
