/*
 * Runs the whole program on scripted keys and checks what typing leaves on the screen, in the
 * transcript, in the line count and in the string of sound cues. The first keys of a script choose
 * the colour in the menu; the text then starts on row 4, with an underscore as the mark behind it.
 * Escape leads on to the viewer and the at sign back to the colour menu, and both save the text.
 * The very first text key has rules of its own, which the tests for Enter, Escape and the at sign
 * pin down.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console_fixture.h"

namespace {

using testing_support::ExtendedKey;

const std::string kEnter = console::kEnterKey;
const std::string kEscape = console::kEscapeKey;
const std::string kTypingStatus = "Press ALT+64 to save and reset, ESC to save and exit";
const std::string kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
const std::string kViewerStatus = "Press R to reset, C to append, ESC to exit, Up/Down to scroll";

// A new transcript is typed from the colour menu on: the colour keys, then the text.
class TypingTest : public testing_support::ConsoleFixture {
 protected:
  // The cue tests need the clips in place before the program runs; a test that wants one missing
  // removes it afterwards.
  TypingTest() { InstallClips(); }
};

TEST_F(TypingTest, TypedTextStandsInTheTextColourWithTheMarkBehindIt) {
  host_.ScriptText("12ab\rc");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(1), "<< Scribomata >>");
  EXPECT_EQ(Row(2), kTypingStatus);
  EXPECT_TRUE(Row(3).empty()) << "the message row is cleared";
  EXPECT_EQ(Row(4), "ab");
  EXPECT_EQ(Row(5), "c_");
  EXPECT_EQ(Foreground(4, 1), 12);
  EXPECT_EQ(Foreground(5, 2), 12);
  EXPECT_EQ(Foreground(2, 1), 7);
  EXPECT_EQ(rt_.screen.CursorRow(), 5);
  EXPECT_EQ(rt_.screen.CursorColumn(), 2) << "the cursor stands on the mark";
  EXPECT_EQ(Transcript(), "COLOR 12\r\nab\r\nc");
  // The line being typed counts as well: one Enter makes two lines.
  EXPECT_EQ(rt_.vars.LineCount, 2);
  EXPECT_EQ(Cues(), "KKRK") << "no key cue for Enter; its return cue before the next key";
}

// Ctrl+J (code 10) is a character like any other: printed, it ends the screen line, but it
// is neither Enter in the transcript nor a line of the count.
TEST_F(TypingTest, CtrlJIsALineFeedNotAnEnter) {
  host_.ScriptText("12ab\nc");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(4), "ab_") << "printed over the mark, a line feed leaves it standing";
  EXPECT_EQ(Row(5), "c_");
  EXPECT_EQ(Transcript(), "COLOR 12\r\nab\nc");
  EXPECT_EQ(rt_.vars.LineCount, 1);
  EXPECT_EQ(Cues(), "KKKK") << "a key cue, and no return cue";
}

TEST_F(TypingTest, AtSignSavesAndResetsToTheColourMenu) {
  // The at sign is character 64, the ALT+64 of the status row. It ends the typing and is not
  // written to the transcript itself.
  host_.ScriptText("12ab\rc@");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Transcript(), "COLOR 12\r\nab\r\nc");
  EXPECT_FALSE(rt_.files.IsOpen(1));
  EXPECT_EQ(Row(2), kMenuStatus);
  for (int row = 3; row <= 24; ++row)
    EXPECT_TRUE(Row(row).empty()) << "row " << row;
  EXPECT_EQ(rt_.vars.LineCount, 0);
  EXPECT_EQ(rt_.vars.ColourText, "");
}

TEST_F(TypingTest, EnterAsFirstKeyIsAnEmptyFirstLine) {
  host_.ScriptText("12\rx");

  ASSERT_FALSE(RunProgram());

  EXPECT_TRUE(Row(4).empty());
  EXPECT_EQ(Row(5), "x_");
  EXPECT_EQ(Transcript(), "COLOR 12\r\n\r\nx");
  EXPECT_EQ(rt_.vars.LineCount, 2);
  EXPECT_EQ(Cues(), "KRK") << "the first Enter has its key cue and at once its return cue";
}

class FirstKeyTest : public TypingTest, public ::testing::WithParamInterface<std::string> {};

// Escape and the at sign end typing only from the second text key on. As the first key they are
// printed and saved like a letter, so the x after them still goes into the same text.
TEST_P(FirstKeyTest, CommandKeyAsFirstKeyIsText) {
  const std::string key = GetParam();
  host_.Script({"5", key, "x"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(2), kTypingStatus) << "still typing";
  EXPECT_EQ(Row(4), key + "x_");
  EXPECT_EQ(Transcript(), "COLOR 5\r\n" + key + "x");
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstKeyTest, ::testing::Values(kEscape, "@"),
                         [](const auto& info) { return info.param == "@" ? "AtSign" : "Escape"; });

// The number of typed lines and what must then stand on two rows: the topmost row with text and
// row 23, just above the mark.
struct ScrollCase {
  int lines;  // typed lines, each ended by Enter
  int first_row;
  std::string first_row_text;
  std::string row_23_text;
};

class ScrollTest : public TypingTest, public ::testing::WithParamInterface<ScrollCase> {};

// Line i reads "t" and i; the Enter of line 21 is typed on row 24.
TEST_P(ScrollTest, EnterOnRowTwentyFourScrollsAndRedrawsTheHeader) {
  const ScrollCase& c = GetParam();
  host_.ScriptText("12");
  for (int i = 1; i <= c.lines; ++i)
    host_.ScriptText("t" + std::to_string(i) + "\r");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(1), "<< Scribomata >>");
  EXPECT_EQ(Row(2), kTypingStatus);
  EXPECT_EQ(Foreground(1, 1), 7);
  EXPECT_EQ(Row(c.first_row), c.first_row_text);
  EXPECT_EQ(Row(23), c.row_23_text);
  EXPECT_EQ(Row(24), "_");
  EXPECT_EQ(Foreground(24, 1), 12) << "the text colour is set again after the redraw";
  EXPECT_EQ(rt_.screen.CursorRow(), 24);
  EXPECT_EQ(rt_.screen.CursorColumn(), 1);
  EXPECT_EQ(rt_.vars.LineCount, c.lines + 1);
}

INSTANTIATE_TEST_SUITE_P(Enters, ScrollTest,
                         ::testing::Values(ScrollCase{20, 4, "t1", "t20"},
                                           ScrollCase{21, 3, "t1", "t21"},
                                           ScrollCase{22, 3, "t2", "t22"}),
                         [](const auto& info) { return std::to_string(info.param.lines); });

TEST_F(TypingTest, LongLineWrapsWithoutBeingCounted) {
  // 85 characters take a full row and five columns of the next. Only the Enter adds to the count,
  // and no line end goes into the transcript where the screen wraps.
  host_.ScriptText("3" + std::string(85, 'x') + "\ry");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(4), std::string(80, 'x'));
  EXPECT_EQ(Row(5), std::string(5, 'x'));
  EXPECT_EQ(Row(6), "y_");
  EXPECT_EQ(rt_.vars.LineCount, 2);
  EXPECT_EQ(Transcript(), "COLOR 3\r\n" + std::string(85, 'x') + "\r\ny");
}

TEST_F(TypingTest, MarkBehindAFullRowStartsTheNextRow) {
  host_.ScriptText("3" + std::string(80, 'x'));

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(4), std::string(80, 'x'));
  EXPECT_EQ(Row(5), "_");
  // The saved position is that of the mark, which has already moved on to row 5, and not the end
  // of the full row 4.
  EXPECT_EQ(rt_.vars.SavedRow, 5);
  EXPECT_EQ(rt_.vars.SavedCol, 1);
}

TEST_F(TypingTest, EnterAfterAFullRowLeavesNoEmptyRow) {
  host_.ScriptText("3" + std::string(80, 'x') + "\ry");

  // The mark already stood on row 5, so Enter ends that row and the next text goes to row 6.
  ASSERT_FALSE(RunProgram());

  EXPECT_TRUE(Row(5).empty()) << "the mark is blanked";
  EXPECT_EQ(Row(6), "y_");
}

TEST_F(TypingTest, ExtendedKeysTypeTheirScanCodeAndF6EndsLikeTheAtSign) {
  // An extended key types the character whose code is its scan code: F1 has 59, the semicolon, and
  // F6 has 64, the at sign, which therefore saves and resets.
  host_.Script({"3", "a", ExtendedKey(services::FunctionKeyScan(1)),
                ExtendedKey(services::FunctionKeyScan(6))});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Transcript(), "COLOR 3\r\na;");
  EXPECT_EQ(Row(2), kMenuStatus);
}

TEST_F(TypingTest, BackspaceAndArrowsAreSwallowed) {
  // Left and Up have the scan codes 75 and 72, which would type K and H by the rule for extended
  // keys. They must leave no trace, and Backspace must not take back the a.
  host_.Script(
      {"3", "a", "\b", ExtendedKey(services::kScanLeft), ExtendedKey(services::kScanUp), "b"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(4), "ab_");
  EXPECT_EQ(Transcript(), "COLOR 3\r\nab");
}

TEST_F(TypingTest, TabIsWrittenUnchangedAndTheMarkFollowsTheCursor) {
  host_.ScriptText("3a\tb");

  ASSERT_FALSE(RunProgram());

  // The tab moves from column 2 to the next stop at column 9, so seven blanks show between the
  // letters, while the transcript keeps the single tab character.
  EXPECT_EQ(Row(4), "a       b_");
  EXPECT_EQ(Transcript(), "COLOR 3\r\na\tb");
}

TEST_F(TypingTest, CtrlZIsWrittenAndHidesTheRestFromTheViewer) {
  // The literal is split because c is a hex digit and would be taken into the \x1a escape. The
  // text behind the Ctrl+Z is saved, but the viewer reads only up to it and so counts one line
  // instead of two.
  host_.ScriptText(
      "3ab\x1a"
      "c\rd" +
      kEscape);

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Transcript(),
            "COLOR 3\r\nab\x1a"
            "c\r\nd");
  EXPECT_EQ(Row(2), kViewerStatus);
  EXPECT_EQ(Row(3), "ab");
  EXPECT_TRUE(Row(4).empty());
  EXPECT_EQ(rt_.vars.TotalLines, 1);
}

TEST_F(TypingTest, EscapeSavesAndShowsTheEndOfTheTranscript) {
  host_.ScriptText("3ab\rc" + kEscape);

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Transcript(), "COLOR 3\r\nab\r\nc");
  EXPECT_EQ(Row(2), kViewerStatus);
  EXPECT_EQ(Row(3), "ab");
  EXPECT_EQ(Row(4), "c");
  EXPECT_EQ(Foreground(3, 1), 3);
  EXPECT_EQ(rt_.vars.TotalLines, 2);
  EXPECT_EQ(rt_.vars.TypingMode, 0);
}

TEST_F(TypingTest, MissingClipsLeaveTypingSilent) {
  // Only the clip for ordinary keys is removed. The cues for a, b and c drop out, and the return
  // cue, which has its own clip, is all that remains of KKRK.
  std::filesystem::remove(ClipDirectory() / "101.wav");
  host_.ScriptText("3ab\rc");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Cues(), "R");
  EXPECT_EQ(Transcript(), "COLOR 3\r\nab\r\nc");
}

}  // namespace
