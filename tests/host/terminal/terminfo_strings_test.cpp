/*
 * Checks the project's own handling of terminfo strings: dropping padding marks and expanding the
 * parameter language. Small hand-written formats come first, each with its expected text. The
 * expansions are also compared with tiparm from the terminfo library, first on those formats and
 * then on strings taken from real terminal descriptions, so the two must agree on what the
 * renderer sends.
 */
#include "host/terminal/terminfo_strings.h"

#include <gtest/gtest.h>
#include <ncursesw/term.h>

#include <string>
#include <vector>

#include "host/terminal/test_terminals.h"

namespace host {
namespace {

struct PaddingCase {
  const char* text;
  const char* expected;
};

// A mark counts as padding only when it is closed and holds a number, with or without a fraction
// or the * and / flags; anything else that starts with a dollar sign is text and must survive.
TEST(TerminfoStrings, PaddingIsDroppedAndLookAlikesKept) {
  const std::vector<PaddingCase> cases = {
      {"\x1b[K$<3>", "\x1b[K"},
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"$<2*/>\x1b[m", "\x1b[m"},
      {"a$<1.5>b", "ab"},
      {"$<x>", "$<x>"},  // no number: text
      {"$<>", "$<>"},
      {"$<5", "$<5"},
      {"$", "$"},
      {"cost $5", "cost $5"},
  };
  for (const PaddingCase& c : cases)
    EXPECT_EQ(WithoutPadding(c.text), c.expected) << c.text;
}

TEST(TerminfoStrings, StringConversionsPrintTheNumber) {
  // The library would take the parameter for a string pointer here.
  EXPECT_EQ(Expanded("%p1%s|%p1%5s", {123}), "123|  123");
}

struct ExpansionCase {
  const char* format;
  std::vector<int> parameters;
  const char* expected;
};

// Each as the terminfo library expands it (checked against it below).
TEST(TerminfoStrings, ExpandsTheParameterLanguage) {
  // Operators take the second value from the top as their left side, so %p2%p1%- with 3 and 10
  // gives 10 - 3 = 7. %i adds one to the first two parameters: 24 and 79 become 25;80. In the
  // nested conditional, 12 fails the test against 8, passes the one against 16 and prints 12 + 82
  // = 94.
  const std::vector<ExpansionCase> cases = {
      {"\x1b[%i%p1%d;%p2%dH", {0, 0}, "\x1b[1;1H"},
      {"\x1b[%i%p1%d;%p2%dH", {24, 79}, "\x1b[25;80H"},
      {"\x1b[%p1%dC", {12}, "\x1b[12C"},
      {"%p2%p1%-%d", {3, 10}, "7"},
      {"%p1%p2%*%d %p1%p2%/%d %p1%p2%m%d", {7, 3}, "21 2 1"},
      {"%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;", {3}, "33"},
      {"%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;", {200}, "38;5;200"},
      {"%?%p1%{8}%<%t%p1%{30}%+%e%p1%{16}%<%t%p1%{82}%+%e%p1%;%d", {3}, "33"},
      {"%?%p1%{8}%<%t%p1%{30}%+%e%p1%{16}%<%t%p1%{82}%+%e%p1%;%d", {12}, "94"},
      {"%?%p1%{8}%<%t%p1%{30}%+%e%p1%{16}%<%t%p1%{82}%+%e%p1%;%d", {99}, "99"},
      {"%?%p1%t%?%p2%ta%eb%;%ec%;", {1, 0}, "b"},
      {"%?%p1%t%?%p2%ta%eb%;%ec%;", {0, 1}, "c"},
      {"%p1%' '%+%c%p2%' '%+%c", {1, 2}, "!\""},
      {"%p1%02d|%p1%3d|%p1%:-3d|%p1%x|%p1%X|%p1%o", {10}, "10| 10|10 |a|A|12"},
      {"%p1%Pa%p2%Pz%gz%ga%-%d", {4, 9}, "5"},
      {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d %p1%!%d", {6, 3}, "2 7 5 -7 0"},
      {"%p1%p2%=%d%p1%p2%>%d%p1%p2%A%d%p1%{0}%O%d", {2, 2}, "1011"},
      {"100%%", {}, "100%"},
      {"%{42}%d%{7}%{3}%-%d", {}, "424"},
      {"%d", {}, "0"},  // an empty stack gives 0
  };
  for (const ExpansionCase& c : cases) {
    std::string out;
    const auto& p = c.parameters;
    // Cases list only the parameters they need; the rest are passed as 0 to both expanders, which
    // keeps the comparison fair.
    auto at = [&p](std::size_t i) { return i < p.size() ? p[i] : 0; };
    AppendExpanded(c.format, {at(0), at(1), at(2)}, &out);
    EXPECT_EQ(out, c.expected) << c.format;
    // The terminfo library agrees, with the same parameters.
    EXPECT_EQ(out, std::string(tiparm(c.format, at(0), at(1), at(2)))) << c.format;
  }
}

// Every parameterised string the renderer uses, of every terminal it is tested on, over
// the positions and colour numbers it sends.
TEST(TerminfoStrings, AgreesWithTheTerminfoLibraryOnRealDescriptions) {
  const char* const terms[] = {
      "xterm-256color", "screen-256color",       "tmux-256color", "linux",  "vt100",
      "xterm",          "rxvt-unicode-256color", "ansi",          "cons25", "Eterm-color"};
  for (const char* term : terms) {
    const std::optional<TerminalCaps> caps = testing_support::TestCaps(term);
    // A terminal whose description cannot be loaded here is passed over, so how much is compared
    // depends on the machine.
    if (!caps)
      continue;
    for (const std::string* format :
         {&caps->hpa, &caps->vpa, &caps->cub, &caps->cuf, &caps->cuu, &caps->cud, &caps->ich}) {
      // A capability the terminal lacks is an empty string, and the loop then does not run.
      for (int n = 0; n < 100 && !format->empty(); ++n)
        EXPECT_EQ(Expanded(*format, {n}), tiparm(format->c_str(), n)) << term << " " << n;
    }
    for (const std::string* format : {&caps->setaf, &caps->setab}) {
      for (int n = 0; n < 256 && !format->empty(); ++n)
        EXPECT_EQ(Expanded(*format, {n}), tiparm(format->c_str(), n)) << term << " " << n;
    }
    for (int row = 0; row < 30; ++row) {
      for (int column = 0; column < 100; ++column) {
        // ASSERT stops at the first mismatch, where EXPECT could report up to 3000 positions for
        // one terminal.
        ASSERT_EQ(Expanded(caps->cup, {row, column}), tiparm(caps->cup.c_str(), row, column))
            << term;
      }
    }
  }
}

}  // namespace
}  // namespace host
