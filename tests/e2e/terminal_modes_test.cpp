/*
 * Feeds raw terminal output to TerminalModes and checks which modes end up different from their
 * starting state. Feed takes the output chunk by chunk and returns the switches it found, while
 * Changed and PrivateMode tell the state reached so far.
 */
#include "support/terminal_modes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {
namespace {

using ::testing::ElementsAreArray;

TEST(TerminalModesTest, ModesLeftChanged) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // as the reads deliver them
    std::vector<std::string> changed;
  };
  // A mode put back to its starting value drops out of the list, as does everything after a full
  // or soft reset. The full reset's literal is in two pieces because \x1bc would be read as a
  // single hex escape.
  const std::vector<Case> cases = {
      {"nothing", {"plain text\r\n"}, {}},
      {"screen taken and given back", {"\x1b[?1049h\x1b[?1h\x1b=", "\x1b[?1l\x1b>\x1b[?1049l"}, {}},
      {"screen kept", {"\x1b[?1049h"}, {"?1049 on"}},
      {"keypad left on", {"\x1b[?1h\x1b="}, {"?1 on", "keypad application"}},
      {"several modes in one sequence", {"\x1b[?1000;1006h"}, {"?1000 on", "?1006 on"}},
      {"cursor hidden", {"\x1b[?25l"}, {"?25 off"}},
      {"cursor hidden then shown", {"\x1b[?25l\x1b[?12l\x1b[?25h"}, {}},
      {"auto wrap off", {"\x1b[?7l"}, {"?7 off"}},
      {"sequence split between reads", {"\x1b[?10", "49h"}, {"?1049 on"}},
      {"escape split between reads", {"\x1b", "[?2004h"}, {"?2004 on"}},
      {"save cursor is no mode", {"\x1b[?1048h"}, {}},
      {"ANSI modes are not private modes", {"\x1b[4h"}, {}},
      {"full reset",
       {"\x1b[?1049h\x1b=",
        "\x1b"
        "c"},
       {}},
      {"soft reset", {"\x1b[?2004h\x1b[!p"}, {}},
      {"colours are no modes", {"\x1b[38;5;203m\x1b[0m"}, {}},
  };
  for (const Case& c : cases) {
    // A new object for each case, since modes and half-read sequences carry over between calls of
    // Feed.
    TerminalModes modes;
    for (const std::string& chunk : c.chunks)
      modes.Feed(chunk);
    EXPECT_THAT(modes.Changed(), ElementsAreArray(c.changed)) << c.name;
  }
}

TEST(TerminalModesTest, ReportsWhereEachSwitchEnds) {
  TerminalModes modes;
  // `end` is the offset just past the final letter: 2 + 8 = 10, then 12 + 8 = 20. Mode 1 is
  // reported although it was off already.
  const auto changes = modes.Feed("ab\x1b[?1049hcd\x1b[?1;25l");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].end, 10u);
  EXPECT_EQ(changes[0].mode, 1049);
  EXPECT_TRUE(changes[0].on);
  EXPECT_EQ(changes[2].end, 20u);
  EXPECT_EQ(changes[2].mode, 25);
  EXPECT_FALSE(changes[2].on);
}

TEST(TerminalModesTest, ReportsTheStateOfOneMode) {
  TerminalModes modes;
  EXPECT_TRUE(modes.PrivateMode(25));
  EXPECT_FALSE(modes.PrivateMode(1049));
  modes.Feed("\x1b[?1049h");
  EXPECT_TRUE(modes.PrivateMode(1049));
}

}  // namespace
}  // namespace testing_support
