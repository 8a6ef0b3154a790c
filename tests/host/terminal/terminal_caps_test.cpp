/*
 * Checks that terminal descriptions become the strings, flags and colour mode the renderer works
 * from. The tests of accepted terminals load a description by name through TestCaps and compare
 * single fields with the expected values. Refusals call TerminalCaps::FromTerminfo directly,
 * because its error text is part of what is checked. One test sets the terminfo library's global
 * cur_term itself and frees it at the end, as that pointer is shared by the whole process.
 */
#include "host/terminal/terminal_caps.h"

#include <gtest/gtest.h>
#include <ncursesw/term.h>

#include <string>
#include <vector>

#include "host/terminal/test_terminals.h"

namespace host {
namespace {

using testing_support::TestCaps;

struct ModeCase {
  const char* term;
  ColourMode mode;
};

TEST(TerminalCaps, ColourModeFollowsTheDescription) {
  // The table covers every step from no colours to 24-bit ones. A description that cannot be
  // loaded ends the test as a failure, not as a skip.
  const std::vector<ModeCase> cases = {
      {"xterm-256color", ColourMode::kPalette256},
      {"screen-256color", ColourMode::kPalette256},
      {"tmux-256color", ColourMode::kPalette256},
      {"linux", ColourMode::kAnsi8},
      {"xterm", ColourMode::kAnsi8},
      {"vt100", ColourMode::kNone},
      {testing_support::kSixteen, ColourMode::kAnsi16},
      {testing_support::kDirectSemicolons, ColourMode::kDirect},
      {testing_support::kDirectColons, ColourMode::kDirect},
      {testing_support::kTmuxTc, ColourMode::kDirect},
  };
  for (const ModeCase& c : cases) {
    const std::optional<TerminalCaps> caps = TestCaps(c.term);
    ASSERT_TRUE(caps.has_value()) << c.term;
    EXPECT_EQ(caps->colour_mode(), c.mode) << c.term;
  }
}

TEST(TerminalCaps, ReadsWhatTheRendererNeeds) {
  const std::optional<TerminalCaps> xterm = TestCaps("xterm-256color", true);
  ASSERT_TRUE(xterm.has_value());
  EXPECT_EQ(xterm->name, "xterm-256color");
  EXPECT_TRUE(xterm->utf8);
  // %i adds one to both parameters, so row 4 and column 5 counted from zero become \x1b[5;6H.
  EXPECT_EQ(xterm->cup, "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(xterm->cub1, "\b");
  EXPECT_EQ(xterm->el, "\x1b[K");
  EXPECT_EQ(xterm->smcup, "\x1b[?1049h\x1b[22;0;0t");
  EXPECT_EQ(xterm->colors, 256);
  // bce allows a blank row to be erased in the page's colour, am and xenl decide what writing the
  // last column does, and msgr allows moves while a colour is on.
  EXPECT_TRUE(xterm->bce && xterm->am && xterm->xenl && xterm->msgr);
  EXPECT_TRUE(xterm->sgr0_resets_colours());

  const std::optional<TerminalCaps> screen = TestCaps("screen-256color", false);
  ASSERT_TRUE(screen.has_value());
  EXPECT_FALSE(screen->utf8);
  EXPECT_FALSE(screen->bce);
  // This is the reverse index, which moves up one line but scrolls the screen when the cursor is
  // already at the top.
  EXPECT_EQ(screen->cuu1, "\x1bM");

  const std::optional<TerminalCaps> linux_console = TestCaps("linux");
  ASSERT_TRUE(linux_console.has_value());
  EXPECT_EQ(linux_console->ich1, "\x1b[@");
  // A bit mask of attributes that do not go together with colours: 18 is 2 + 16, underline and
  // dim.
  EXPECT_EQ(linux_console->ncv, 18);
  EXPECT_TRUE(linux_console->smcup.empty());
}

// A hardware terminal's delays would show as text.
TEST(TerminalCaps, PaddingIsLeftOut) {
  const std::optional<TerminalCaps> vt100 = TestCaps("vt100");
  ASSERT_TRUE(vt100.has_value());
  EXPECT_EQ(vt100->cup, "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(vt100->el, "\x1b[K");
  // The shift-in byte at the end belongs to the sequence itself and must stay when a delay such as
  // $<2> is removed.
  EXPECT_EQ(vt100->sgr0, "\x1b[m\x0f");
  EXPECT_EQ(vt100->clear, "\x1b[H\x1b[J");
}

struct RefusalCase {
  const char* term;
  const char* named;  // what the message must name
};

TEST(TerminalCaps, TerminalsThatCannotShowTheScreenAreRefusedByName) {
  // An empty name gives the message nothing to quote, so it has to name the variable TERM instead.
  // The null pointer below is held to the same rule.
  const std::vector<RefusalCase> cases = {
      {"dumb", "\"dumb\""},
      {"no-such-terminal-type", "\"no-such-terminal-type\""},
      {"", "TERM"},
  };
  for (const RefusalCase& c : cases) {
    std::string error;
    EXPECT_FALSE(TerminalCaps::FromTerminfo(c.term, true, &error).has_value()) << c.term;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(TerminalCaps::FromTerminfo(nullptr, true, &error).has_value());
  EXPECT_NE(error.find("TERM"), std::string::npos) << error;
}

// Loading a description leaves the current one (a curses screen's) in place.
TEST(TerminalCaps, TheCurrentDescriptionStaysCurrent) {
  int status = 0;
  // With a status pointer setupterm reports a failure to the caller; without one it would print a
  // message and end the process.
  ASSERT_EQ(setupterm("vt100", -1, &status), 0);
  TERMINAL* const current = cur_term;
  // Two of these names load and two are refused, so cur_term must survive both ways out of
  // FromTerminfo.
  for (const char* term : {"xterm-256color", "linux", "dumb", "no-such-terminal-type"}) {
    std::string error;
    TerminalCaps::FromTerminfo(term, true, &error);
    EXPECT_EQ(cur_term, current) << term;
  }
  // Still vt100's: it has no colours.
  EXPECT_EQ(tigetnum("colors"), -1);
  del_curterm(current);
}

// The description still counts 256 colours, so the mode must follow the rgb flag before the count.
TEST(TerminalCaps, TmuxTcTakesTwentyFourBitColours) {
  const std::optional<TerminalCaps> tc = TestCaps(testing_support::kTmuxTc);
  ASSERT_TRUE(tc.has_value());
  EXPECT_TRUE(tc->rgb);
  EXPECT_EQ(tc->colors, 256);
  EXPECT_EQ(tc->colour_mode(), ColourMode::kDirect);
}

TEST(TerminalCaps, XtermDirect) {
  if (!testing_support::SystemKnows("xterm-direct"))
    GTEST_SKIP() << "xterm-direct is not installed (Debian's ncurses-term has it)";
  const std::optional<TerminalCaps> direct = TestCaps("xterm-direct");
  ASSERT_TRUE(direct.has_value());
  // 2 to the power of 24 does not fit the 16-bit numbers of the older terminfo format, so a count
  // cut to 32767 fails here.
  EXPECT_EQ(direct->colors, 0x1000000);
  EXPECT_EQ(direct->colour_mode(), ColourMode::kDirect);
}

}  // namespace
}  // namespace host
