// Random changes of the screen model, drawn frame by frame onto an emulated terminal: after
// every frame the terminal must show the model. This catches wrong moves, wraps and
// scrolls, colours that leak into cells they do not belong to, and cells left stale.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/terminal/renderer_rig.h"
#include "host/terminal/test_terminals.h"

namespace host {
namespace {

using testing_support::RendererRig;

// One terminal to run the random frames on: the name of its description, the emulated size and
// whether it takes UTF-8. The label becomes part of the test's name, so it must be unique in the
// list and hold only letters, digits and underscores.
struct TerminalSetup {
  const char* term;
  int rows = kScreenRows;
  int columns = kScreenColumns;
  bool utf8 = true;
  const char* label;
  friend void PrintTo(const TerminalSetup& setup, std::ostream* out) { *out << setup.label; }
};

class RandomFrames : public ::testing::TestWithParam<TerminalSetup> {};

// Each frame holds one to four changes, so a terminal sees between 300 and 1200 of them.
constexpr int kFrames = 300;
constexpr std::uint8_t kMark = '_';

// Both ends are included, and low must not exceed high. The standard leaves the distribution's
// algorithm open, so one seed can give other numbers with another standard library.
int Uniform(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// One change as the program makes them: typing with its mark, single cells, runs of text,
// blank rows, a cleared screen, a scroll of the print window, cursor moves (to rows not
// shown too), the bottom-right cells, and now and then a terminal that must be redrawn.
void Change(std::mt19937& random, std::uint8_t text_attribute, RendererRig* rig) {
  FakeFrame& frame = rig->frame;
  // One roll picks the kind of change, and the distance between neighbouring limits is its share:
  // 30 in 100 type, 20 set single cells, 3 clear the screen and the last 4 disturb the terminal.
  const int kind = Uniform(random, 0, 99);
  if (kind < 30) {
    // The cursor may stand on row 0 or one below the last row after an earlier move, so the row is
    // brought back onto the screen before a cell is written there.
    const int row = std::clamp(frame.cursor_row, 1, kScreenRows);
    const int column = frame.cursor_column;
    frame.Put(row, column, static_cast<std::uint8_t>(Uniform(random, ' ', '~')), text_attribute);
    // Typing in the last column goes on in column 1 of the next row. In the bottom-right corner
    // the row stays the last one, so the mark lands in column 1 of that same row.
    const int next_row = column == kScreenColumns ? std::min(row + 1, kScreenRows) : row;
    const int next_column = column == kScreenColumns ? 1 : column + 1;
    frame.Put(next_row, next_column, kMark, text_attribute);
    frame.cursor_row = next_row;
    frame.cursor_column = next_column;
  } else if (kind < 50) {
    // Every code and attribute can come up, control codes included. The order in which these
    // arguments draw their numbers is the compiler's choice.
    frame.Put(Uniform(random, 1, kScreenRows), Uniform(random, 1, kScreenColumns),
              static_cast<std::uint8_t>(Uniform(random, 0, 255)),
              static_cast<std::uint8_t>(Uniform(random, 0, 255)));
  } else if (kind < 60) {
    const int column = Uniform(random, 1, kScreenColumns);
    // The longest run ends exactly in the last column: from column 78 of 80 at most 3 cells.
    const int length = Uniform(random, 1, kScreenColumns - column + 1);
    const auto attribute = static_cast<std::uint8_t>(Uniform(random, 0, 255));
    const int row = Uniform(random, 1, kScreenRows);
    for (int i = 0; i < length; ++i)
      frame.Put(row, column + i, static_cast<std::uint8_t>(Uniform(random, 0, 255)), attribute);
  } else if (kind < 68) {
    const int row = Uniform(random, 1, kScreenRows);
    const int from = Uniform(random, 1, kScreenColumns);
    // Only the three background bits are set, for example 3 << 4 = 0x30, so these blanks differ in
    // background alone and never blink.
    const auto attribute = static_cast<std::uint8_t>(Uniform(random, 0, 7) << 4);
    for (int column = from; column <= kScreenColumns; ++column)
      frame.Put(row, column, ' ', attribute);
  } else if (kind < 71) {
    const auto attribute = static_cast<std::uint8_t>(Uniform(random, 0, 255));
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column)
        frame.Put(row, column, ' ', attribute);
    }
  } else if (kind < 76) {
    frame.ScrollPrintRows();
  } else if (kind < 86) {
    // Row 0 and the row after the last are outside the screen, so the cursor has no place there
    // and must be hidden.
    frame.cursor_row = Uniform(random, 0, kScreenRows + 1);
    frame.cursor_column = Uniform(random, 1, kScreenColumns);
  } else if (kind < 96) {
    // The corner may be drawn one column early and pushed right by an insert, which then has to
    // restore its left neighbour. Both cells are therefore changed here.
    const int column = Uniform(random, kScreenColumns - 1, kScreenColumns);
    // Half of these cells are blank because a blank corner can be erased into place instead of
    // written.
    const bool blank = Uniform(random, 0, 1) == 0;
    frame.Put(kScreenRows, column, blank ? ' ' : static_cast<std::uint8_t>(Uniform(random, 0, 255)),
              static_cast<std::uint8_t>(Uniform(random, 0, 255)));
  } else {
    // Another program used the terminal meanwhile: it left a pen, scrolling margins and
    // text behind.
    rig->screen.Feed("\x1b[41;1mjunk\x1b[5;20r\x1b[7;3Hmore junk");
    // Without this the renderer would build on its last frame, although the pen, margins and text
    // have changed behind its back.
    rig->renderer.Invalidate();
  }
}

TEST_P(RandomFrames, TheTerminalShowsTheModelAfterEveryFrame) {
  const TerminalSetup& setup = GetParam();
  const std::optional<TerminalCaps> caps = testing_support::TestCaps(setup.term, setup.utf8);
  if (!caps)
    GTEST_SKIP() << setup.term << " is not available here";
  RendererRig rig(*caps, setup.rows, setup.columns);
  // The fixed seed gives every terminal the same changes in one build, so a failing frame number
  // can be reached again.
  std::mt19937 random(20240611);
  // Bit 7 stays clear, so typed text does not blink.
  const auto text_attribute = static_cast<std::uint8_t>(Uniform(random, 1, 0x7F));
  for (int frame = 0; frame < kFrames; ++frame) {
    const int changes = Uniform(random, 1, 4);
    for (int i = 0; i < changes; ++i)
      Change(random, text_attribute, &rig);
    const std::string bytes = rig.Draw();
    // The first mismatch ends the test, since later frames build on what the terminal shows now.
    ASSERT_TRUE(rig.ShowsModel()) << "frame " << frame << " after "
                                  << ::testing::PrintToString(bytes);
  }
}

// Against the model's 25 by 80, 24 lines hide the last row, 30 lines leave rows below it, and 100
// columns leave cells to the right that an erase to the line's end would colour.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RandomFrames,
    ::testing::Values(
        TerminalSetup{"xterm-256color", 25, 80, true, "xterm_256color"},
        TerminalSetup{"xterm-256color", 24, 80, true, "xterm_256color_24_lines"},
        TerminalSetup{"xterm-256color", 30, 100, true, "xterm_256color_larger"},
        TerminalSetup{"xterm-256color", 30, 80, true, "xterm_256color_taller"},
        TerminalSetup{"xterm-256color", 25, 80, false, "xterm_256color_ascii"},
        TerminalSetup{"screen-256color", 25, 80, true, "screen_256color"},
        TerminalSetup{"screen-256color", 30, 100, true, "screen_256color_larger"},
        TerminalSetup{"tmux-256color", 25, 80, true, "tmux_256color"},
        TerminalSetup{"linux", 25, 80, true, "linux"},
        TerminalSetup{"linux", 24, 80, false, "linux_24_lines_ascii"},
        TerminalSetup{"vt100", 25, 80, true, "vt100"},
        TerminalSetup{"vt100", 24, 80, false, "vt100_24_lines_ascii"},
        TerminalSetup{"xterm", 25, 80, true, "xterm_8_colours"},
        TerminalSetup{testing_support::kDirectSemicolons, 25, 80, true, "direct"},
        TerminalSetup{testing_support::kTmuxTc, 25, 80, true, "tmux_tc"},
        TerminalSetup{testing_support::kSixteen, 25, 80, true, "sixteen_colours"},
        TerminalSetup{testing_support::kNoMsgr, 25, 80, true, "no_moves_in_colour"},
        TerminalSetup{testing_support::kNoMsgr, 30, 100, true, "no_moves_in_colour_larger"},
        TerminalSetup{testing_support::kWrapInsertMode, 25, 80, true, "wrap_insert_mode"},
        TerminalSetup{testing_support::kWrapInsertChar, 25, 80, true, "wrap_insert_blank"},
        TerminalSetup{testing_support::kWrapNoInsert, 25, 80, true, "wrap_no_insert"},
        TerminalSetup{testing_support::kWrapNoInsert, 30, 100, true, "wrap_no_insert_larger"}),
    [](const ::testing::TestParamInfo<TerminalSetup>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace host
