#pragma once

// The terminal types the real program is run on, what each of them can show, and how a
// cell of the program's screen looks there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "e2e/expected_screen.h"
#include "e2e/program_options.h"
#include "support/pty_session.h"
#include "support/terminal_palette.h"

namespace testing_support {

// How a terminal shows the 16 PC colours.
enum class ColourDepth {
  kNone,        // none: the bright half in bold, all else in the terminal's own colours
  kAnsi8,       // 8: the bright half as bold on the dark half, which the terminal brightens
  kPalette256,  // 256: the nearest fixed colour of the cube or the grey ramp
  kDirect,      // 24-bit: the colour itself
};

struct TerminalType {
  const char* term;
  ColourDepth colours;
  // Whether the terminal has a screen of its own for full-screen programs: with one, the
  // shell's screen comes back as it was when the program ends; without one (as on a real
  // VT100 or the Linux console), what the program drew stays until it clears it.
  bool alternate_screen;
};

inline constexpr std::array<TerminalType, 7> kTerminalTypes = {{
    {"xterm-256color", ColourDepth::kPalette256, true},
    {"tmux-256color", ColourDepth::kPalette256, true},
    {"screen-256color", ColourDepth::kPalette256, true},
    {"linux", ColourDepth::kAnsi8, false},
    {"vt100", ColourDepth::kNone, false},
    {"xterm", ColourDepth::kAnsi8, true},
    // Its entry comes with Debian's ncurses-term.
    {"xterm-direct", ColourDepth::kDirect, true},
}};

// The terminal of the tests that are not run on each type.
inline constexpr const TerminalType& kDefaultTerminal = kTerminalTypes[0];

inline void PrintTo(const TerminalType& type, std::ostream* out) {
  *out << type.term;
}

// A test name for each type: "xterm_256color".
inline std::string TerminalTypeName(const ::testing::TestParamInfo<TerminalType>& info) {
  std::string name = info.param.term;
  for (char& c : name) {
    if (c == '-')
      c = '_';
  }
  return name;
}

// Where ncurses looks for an entry when the environment names no other place.
inline bool HasTerminfoEntry(const std::string& term) {
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  for (const std::string& directory :
       {home + "/.terminfo", std::string("/etc/terminfo"), std::string("/lib/terminfo"),
        std::string("/usr/share/terminfo")}) {
    const std::filesystem::path path = std::filesystem::path(directory) / term.substr(0, 1) / term;
    if (access(path.c_str(), R_OK) == 0)
      return true;
  }
  return false;
}

// In SetUp: a type whose entry this machine lacks cannot be tested here.
inline void SkipWithoutTerminfoEntry(const TerminalType& type) {
  if (!HasTerminfoEntry(type.term)) {
    GTEST_SKIP() << "no terminfo entry for " << type.term
                 << " on this machine (scripts/install-deps installs ncurses-term)";
  }
}

// The program's options on a terminal of this type. xterm and the Linux console brighten
// bold text in the colours 0 to 7 (xterm's boldColors, on by default), which is how a
// terminal of 8 colours shows 16; libvterm is told so.
inline PtyOptions OnTerminal(PtyOptions options, const TerminalType& type) {
  options.environment.push_back(std::string("TERM=") + type.term);
  options.bold_is_bright = type.colours == ColourDepth::kAnsi8;
  options.linux_console = std::string_view(type.term) == "linux";
  return options;
}

// Text in PC colour `colour` on black, as a terminal of `depth` shows it; never blinking,
// reversed or underlined: the program's screen has neither.
inline ::testing::AssertionResult ShowsPcColour(const ScreenCell& cell, int colour,
                                                ColourDepth depth) {
  const bool bright = colour >= 8;
  const auto fail = [&]() {
    return ::testing::AssertionFailure()
           << "'" << cell.text << "' in PC colour " << VgaColour(cell.foreground) << " (slot "
           << cell.foreground.palette_index << ", " << cell.foreground.rgb << ") on "
           << VgaColour(cell.background) << (cell.bold ? ", bold" : "")
           << (cell.blink ? ", blinking" : "") << (cell.reverse ? ", reversed" : "")
           << (cell.underline ? ", underlined" : "") << "; wanted " << colour << " on 0";
  };
  if (cell.blink || cell.reverse || cell.underline)
    return fail();
  switch (depth) {
    case ColourDepth::kNone:
      if (!cell.foreground.is_default || !cell.background.is_default || cell.bold != bright)
        return fail();
      break;
    case ColourDepth::kAnsi8:
      if (VgaColour(cell.foreground) != colour || VgaColour(cell.background) != 0 ||
          cell.bold != bright)
        return fail();
      break;
    case ColourDepth::kPalette256:
      // The first 16 slots follow the user's theme: no fixed colour is there.
      if (VgaColour(cell.foreground) != colour || VgaColour(cell.background) != 0 ||
          cell.foreground.palette_index < 16 || cell.background.palette_index < 16 || cell.bold)
        return fail();
      break;
    case ColourDepth::kDirect:
      if (VgaColour(cell.foreground) != colour || VgaColour(cell.background) != 0 ||
          cell.foreground.palette_index != -1 || cell.background.palette_index != -1 || cell.bold)
        return fail();
      break;
  }
  return ::testing::AssertionSuccess();
}

// A blank of the program's screen (black, in whatever foreground) as the terminal shows it.
inline ::testing::AssertionResult ShowsBlackBlank(const ScreenCell& cell, ColourDepth depth) {
  const bool black =
      depth == ColourDepth::kNone ? cell.background.is_default : VgaColour(cell.background) == 0;
  if (cell.text == " " && black && !cell.reverse && !cell.underline)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "'" << cell.text << "' on PC colour " << VgaColour(cell.background)
         << (cell.reverse ? ", reversed" : "") << (cell.underline ? ", underlined" : "");
}

// What libvterm passes over in the program's output on these types without a difference a
// user could see in the emulated terminal: anything else it passes over, it may show wrong.
inline constexpr std::array<const char*, 4> kPassedOverHarmlessly = {
    "\\e[22;0;0t", "\\e[23;0;0t",  // xterm's stack of window titles: no title is shown
    "\\e[?0c", "\\e[?1c",          // the Linux console's cursor shape; ?25 shows and hides it
};

// After the program has ended: the terminal as it was found, with the shell's screen where
// the terminal has a screen of its own for the program (`shell_screen`, cursor included), a
// cleared one where it has not, and every mode and the line settings as they were. Nothing
// on the way was passed over by the emulated terminal, which would make the checks moot.
inline void ExpectTerminalGivenBack(PtySession& session, const TerminalType& type,
                                    const ScreenImage& shell_screen) {
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_TRUE(session.cursor_visible());
  if (type.alternate_screen) {
    EXPECT_TRUE(ShowsAgain(session, shell_screen));
  } else {
    EXPECT_TRUE(Shows(session, ExpectedScreen().Blank(1, session.rows())));
    EXPECT_EQ(session.CursorColumn(), 1) << "the shell's prompt starts a line";
  }
  const std::string& output = session.output();
  EXPECT_THAT(session.RestorationProblems(), ::testing::IsEmpty())
      << "the output ended with: "
      << Visible(output.substr(output.size() - std::min<std::size_t>(output.size(), 300)));
  EXPECT_THAT(session.passed_over(), ::testing::Each(::testing::AnyOfArray(kPassedOverHarmlessly)));
}

}  // namespace testing_support
