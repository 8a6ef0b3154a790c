#include "host/terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/renderer_rig.h"
#include "host/terminal/test_terminals.h"

namespace host {
namespace {

using testing_support::RendererRig;
using testing_support::TestCaps;

constexpr std::uint8_t kText = 0x1F;   // white on blue, as the program types
constexpr std::uint8_t kTitle = 0x70;  // black on grey
constexpr std::uint8_t kMark = '_';
constexpr int kTypingBudgetBytes = 10;

// A page as the typing loop leaves it: a title row, typed text on a blue page, the mark
// after it and the cursor on the mark.
void TypingPage(FakeFrame* frame) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      frame->Put(row, column, ' ', row == 1 ? kTitle : kText);
  }
  frame->PutText(1, 3, "Scribomata", kTitle);
  frame->PutText(5, 1, "Hello", kText);
  frame->Put(5, 6, kMark, kText);
  frame->cursor_row = 5;
  frame->cursor_column = 6;
}

RendererRig MakeRig(const char* term, int rows = kScreenRows, int columns = kScreenColumns) {
  const std::optional<TerminalCaps> caps = TestCaps(term);
  EXPECT_TRUE(caps.has_value()) << term;
  return RendererRig(caps.value_or(TerminalCaps{}), rows, columns);
}

class Typing : public ::testing::TestWithParam<const char*> {};

// A typed key: the character over the mark (a frame before the key's cue), then the mark
// after it and the cursor on the mark (a frame before the next key is read).
TEST_P(Typing, ACharacterAndTheMarkCostAtMostTheBudget) {
  RendererRig rig = MakeRig(GetParam());
  TypingPage(&rig.frame);
  rig.Draw();
  ASSERT_TRUE(rig.ShowsModel());

  rig.frame.Put(5, 6, 'a', kText);
  rig.frame.cursor_column = 7;
  const std::string echo = rig.Draw();
  ASSERT_TRUE(rig.ShowsModel());
  rig.frame.Put(5, 7, kMark, kText);
  const std::string mark = rig.Draw();
  ASSERT_TRUE(rig.ShowsModel());
  EXPECT_EQ(echo, "a");
  EXPECT_EQ(mark, "_\b");
  EXPECT_LE(echo.size() + mark.size(), kTypingBudgetBytes);

  // Both changes in one frame cost the same.
  rig.frame.Put(5, 7, 'b', kText);
  rig.frame.Put(5, 8, kMark, kText);
  rig.frame.cursor_column = 8;
  EXPECT_EQ(rig.Draw(), "b_\b");
  ASSERT_TRUE(rig.ShowsModel());
}

INSTANTIATE_TEST_SUITE_P(Terminals, Typing,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen-256color",
                                           "linux", "vt100"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(ScreenRenderer, AFrameAlreadyShownSendsNothing) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  rig.Draw();
  EXPECT_EQ(rig.Draw(), "");
  rig.frame.PutText(5, 1, "Hello", kText);  // rows marked changed, no cell is
  EXPECT_EQ(rig.Draw(), "");
}

TEST(ScreenRenderer, TheFirstFrameResetsThePenAndClearsInThePagesColour) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  const std::string first = rig.Draw();
  EXPECT_TRUE(rig.ShowsModel());
  // Scrolling margins reset, sgr0, the blue of most of the page, clear.
  EXPECT_EQ(first.rfind("\x1b[1;25r\x1b(B\x1b[m\x1b[48;5;19m\x1b[H\x1b[2J", 0), 0U)
      << ::testing::PrintToString(first);
  // Every cell is not written again: the blanks came with the clear.
  EXPECT_LT(first.size(), 200U);
}

TEST(ScreenRenderer, AfterInvalidateEverythingIsDrawnAgain) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  const std::string first = rig.Draw();
  rig.renderer.Invalidate();
  rig.screen.Feed("\x1b[H\x1b[2J");  // someone else changed the screen
  EXPECT_EQ(rig.Draw(), first);
  EXPECT_TRUE(rig.ShowsModel());
}

TEST(ScreenRenderer, ColoursAreSentOnlyWhenTheyChange) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  rig.Draw();
  rig.frame.PutText(10, 10, "abc", 0x4E);  // yellow on red
  const std::string colour = rig.Draw();
  EXPECT_EQ(colour, "\x1b[10;10H\x1b[38;5;227m\x1b[48;5;124mabc\x1b[5;6H");
  rig.frame.PutText(10, 13, "d", 0x4E);
  rig.frame.cursor_row = 10;
  rig.frame.cursor_column = 14;
  EXPECT_EQ(rig.Draw(), "\x1b[10;13Hd");
  EXPECT_TRUE(rig.ShowsModel());
}

TEST(ScreenRenderer, AnAttributeGoesOffWithAResetAndTheColoursComeBack) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  rig.Draw();
  rig.frame.PutText(10, 10, "ab", 0x9F);  // blinking
  rig.frame.PutText(10, 12, "cd", kText);
  const std::string out = rig.Draw();
  EXPECT_NE(out.find("\x1b[5m"), std::string::npos);
  EXPECT_NE(out.find("ab\x1b(B\x1b[m\x1b[38;5;231m\x1b[48;5;19mcd"), std::string::npos)
      << ::testing::PrintToString(out);
  EXPECT_TRUE(rig.ShowsModel());
}

// Cells between two changes that already show in the pen are written again rather than
// moved across.
TEST(ScreenRenderer, ShortGapsAreWrittenOver) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  rig.frame.PutText(5, 1, "abcdef", kText);
  rig.Draw();
  rig.frame.Put(5, 1, 'X', kText);
  rig.frame.Put(5, 4, 'Y', kText);
  rig.frame.cursor_column = 5;
  EXPECT_EQ(rig.Draw(), "\rXbcY");
  EXPECT_TRUE(rig.ShowsModel());
}

struct EraseCase {
  const char* term;
  int columns;
  bool erases;  // with el, in the page's colour
};

// A row blanked in a colour: erased to its end where the terminal erases in the current
// background and the erase stays within the model's columns; written as blanks otherwise.
TEST(ScreenRenderer, BlankedRowsAreErasedOnlyWhereThatGivesTheirColour) {
  const std::vector<EraseCase> cases = {
      {"xterm-256color", 80, true},
      {"linux", 80, true},
      {"screen-256color", 80, false},  // no bce
      {"xterm-256color", 100, false},  // the erase would colour columns 81 to 100
  };
  for (const EraseCase& c : cases) {
    RendererRig rig = MakeRig(c.term, kScreenRows, c.columns);
    TypingPage(&rig.frame);
    rig.frame.PutText(7, 1, std::string(70, 'x'), kText);
    rig.Draw();
    for (int column = 1; column <= kScreenColumns; ++column)
      rig.frame.Put(7, column, ' ', kText);
    const std::string out = rig.Draw();
    EXPECT_EQ(out.find("\x1b[K") != std::string::npos, c.erases) << c.term << " " << c.columns;
    if (c.erases) {
      EXPECT_LT(out.size(), 30U) << c.term << ": " << ::testing::PrintToString(out);
    }
    EXPECT_TRUE(rig.ShowsModel()) << c.term << " " << c.columns;
  }
}

TEST(ScreenRenderer, AClearedPageIsOneClear) {
  RendererRig rig = MakeRig("xterm-256color");
  TypingPage(&rig.frame);
  for (int row = 2; row <= 24; ++row)
    rig.frame.PutText(row, 1, std::string(79, static_cast<char>('a' + row)), kText);
  rig.Draw();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      rig.frame.Put(row, column, ' ', kText);
  }
  rig.frame.cursor_row = 1;
  rig.frame.cursor_column = 1;
  EXPECT_EQ(rig.Draw(), "\x1b[H\x1b[2J");
  EXPECT_TRUE(rig.ShowsModel());
}

TEST(ScreenRenderer, ACursorOnARowNotShownIsHidden) {
  RendererRig rig = MakeRig("xterm-256color", 24);
  TypingPage(&rig.frame);
  rig.Draw();
  EXPECT_TRUE(rig.screen.cursor_visible());
  rig.frame.cursor_row = 25;
  EXPECT_EQ(rig.Draw(), "\x1b[?25l");
  EXPECT_TRUE(rig.ShowsModel());
  EXPECT_EQ(rig.Draw(), "");
  rig.frame.cursor_row = 3;
  EXPECT_EQ(rig.Draw(), "\x1b[?12l\x1b[?25h\x1b[3d");
  EXPECT_TRUE(rig.ShowsModel());
}

struct CornerCase {
  const char* term;
  const char* contains;  // how the corner is drawn
  bool drawn;
};

// The bottom-right cell of a terminal exactly the model's size: on a terminal that would
// scroll when it is written, it is pushed into place by an insert, or left alone.
TEST(ScreenRenderer, TheBottomRightCellNeverScrolls) {
  const std::vector<CornerCase> cases = {
      {"xterm-256color", "\x1b[25;79Hy\x1b[38;5;227mZ", true},
      {"vt100", "\x1b[25;79HyZ", true},
      {testing_support::kWrapInsertMode, "Z\b\x1b[4h\x1b[38;5;231my\x1b[4l", true},
      {testing_support::kWrapInsertChar, "Z\b\x1b[@\x1b[38;5;231my", true},
      {testing_support::kWrapNoInsert, "", false},
  };
  for (const CornerCase& c : cases) {
    RendererRig rig = MakeRig(c.term);
    TypingPage(&rig.frame);
    rig.Draw();
    rig.frame.Put(25, 79, 'y', kText);
    rig.frame.Put(25, 80, 'Z', 0x1E);
    const std::string out = rig.Draw();
    EXPECT_NE(out.find(c.contains), std::string::npos)
        << c.term << ": " << ::testing::PrintToString(out);
    EXPECT_EQ(rig.screen.scrolled_lines(), 0) << c.term;
    EXPECT_EQ(rig.screen.Glyph(24, 79) == U'Z', c.drawn) << c.term;
    EXPECT_TRUE(rig.ShowsModel()) << c.term;
    // A blank corner is erased into place, even where nothing can be inserted.
    rig.frame.Put(25, 80, ' ', 0x40);
    rig.Draw();
    EXPECT_TRUE(rig.ShowsModel()) << c.term;
    EXPECT_EQ(rig.screen.Glyph(24, 79), U' ') << c.term;
  }
}

TEST(ScreenRenderer, EveryCodeShowsItsGlyph) {
  for (const bool utf8 : {true, false}) {
    const std::optional<TerminalCaps> caps = TestCaps("xterm-256color", utf8);
    ASSERT_TRUE(caps.has_value());
    RendererRig rig(*caps, kScreenRows, kScreenColumns);
    for (int code = 0; code < 256; ++code) {
      rig.frame.Put(2 + code / kScreenColumns, 1 + code % kScreenColumns,
                    static_cast<std::uint8_t>(code), 0x07);
    }
    const std::string out = rig.Draw();
    EXPECT_TRUE(rig.ShowsModel()) << utf8;
    for (const char c : out) {
      const auto byte = static_cast<unsigned char>(c);
      // The only control bytes are the terminal's own: escapes and the shift-in of sgr0.
      EXPECT_TRUE(byte >= 0x20 || byte == 0x1b || byte == '\r' || byte == '\b') << int{byte};
    }
  }
}

TEST(ScreenRenderer, WithoutSafeMovesInColourThePenIsResetBeforeAMove) {
  RendererRig rig = MakeRig(testing_support::kNoMsgr);
  TypingPage(&rig.frame);
  rig.Draw();
  rig.frame.Put(10, 10, 'a', 0x4E);
  rig.frame.Put(12, 40, 'b', 0x4E);
  const std::string out = rig.Draw();
  EXPECT_NE(out.find("a\x1b(B\x1b[m\x1b[12;40H"), std::string::npos)
      << ::testing::PrintToString(out);
  EXPECT_TRUE(rig.ShowsModel());
}

TEST(ScreenRenderer, EnteringAndLeavingTheFullScreen) {
  RendererRig rig = MakeRig("xterm-256color", 30, 100);
  EXPECT_EQ(rig.renderer.EnterFullScreen(), "\x1b[?1049h\x1b[22;0;0t");
  TypingPage(&rig.frame);
  rig.Draw();
  EXPECT_EQ(rig.renderer.LeaveFullScreen(),
            "\x1b(B\x1b[m\x1b[30;1H\x1b[?1049l\x1b[23;0;0t\x1b(B\x1b[m\x1b[?12l\x1b[?25h"
            "\x1b[?1l\x1b>\r");
  // Taken again, it is drawn again whole.
  rig.renderer.EnterFullScreen();
  EXPECT_GT(rig.Draw().size(), 100U);
}

// The last row kept hidden for a while (the model's own row 25 unchanged meanwhile) shows
// when it is shown again.
TEST(ScreenRenderer, ARowShownAgainIsDrawn) {
  RendererRig rig = MakeRig("xterm-256color");
  rig.frame.PutText(1, 1, "title", kTitle);
  std::string out;
  rig.renderer.Render(rig.frame, kScreenRows - 1, &out);
  rig.screen.Feed(out);
  rig.Draw();
  EXPECT_TRUE(rig.ShowsModel());
}

TEST(ScreenRenderer, ANarrowTerminalGetsNothing) {
  RendererRig rig = MakeRig("xterm-256color", 25, 79);
  TypingPage(&rig.frame);
  std::string out;
  rig.renderer.Render(rig.frame, kScreenRows, &out);
  EXPECT_EQ(out, "");
}

TEST(ScreenRenderer, ExactVgaColoursOnDirectColourTerminals) {
  RendererRig rig = MakeRig(testing_support::kDirectSemicolons);
  EXPECT_EQ(rig.renderer.colour_mode(), ColourMode::kDirect);
  TypingPage(&rig.frame);
  rig.frame.PutText(3, 3, "brown", 0x06);
  const std::string out = rig.Draw();
  EXPECT_NE(out.find("\x1b[38;2;170;85;0m\x1b[48;2;1;1;1mbrown"), std::string::npos)
      << ::testing::PrintToString(out);
  EXPECT_TRUE(rig.ShowsModel());

  RendererRig colons = MakeRig(testing_support::kDirectColons);
  TypingPage(&colons.frame);
  colons.frame.PutText(3, 3, "brown", 0x06);
  EXPECT_NE(colons.Draw().find("\x1b[38:2::170:85:0m\x1b[48:2::1:1:1mbrown"), std::string::npos);

  // Without a description of 24-bit colours, the SGR forms every such terminal reads.
  RendererRig tc = MakeRig(testing_support::kTmuxTc);
  TypingPage(&tc.frame);
  tc.frame.PutText(3, 3, "brown", 0x06);
  EXPECT_NE(tc.Draw().find("\x1b[38;2;170;85;0m\x1b[48;2;1;1;1mbrown"), std::string::npos);
}

}  // namespace
}  // namespace host
