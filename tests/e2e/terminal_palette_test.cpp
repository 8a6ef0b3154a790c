/*
 * Checks the colour side of the emulated terminal: matching a cell's colour to one of the 16 PC
 * colours, changing palette slots by OSC commands, and rewriting colour sequences into other
 * forms. The Linux console's palette sequences come out of ColourForms as the OSC 4 and 104
 * commands that TerminalPalette handles.
 */
#include "support/terminal_palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {
namespace {

// ANSI counts red as 1 and blue as 4, the PC the other way round, so the two bits swap: slot 3
// (011) is PC colour 6 (110).
TEST(VgaColourTest, AnsiSlotsShowThePcColourOfTheSameMeaning) {
  const TerminalPalette palette;
  struct Case {
    int slot;
    int pc_colour;
  };
  const std::vector<Case> cases = {
      {0, 0}, {1, 4}, {3, 6}, {4, 1}, {7, 7}, {8, 8}, {9, 12}, {11, 14}, {12, 9}, {15, 15},
  };
  for (const Case& c : cases) {
    const CellColour colour{false, c.slot, palette.Colour(c.slot)};
    EXPECT_EQ(VgaColour(colour), c.pc_colour) << "slot " << c.slot;
  }
}

TEST(VgaColourTest, NearestPcColourForCubeAndDirectColours) {
  const TerminalPalette palette;
  // Slot -1 marks a direct colour, matched by its RGB value alone.
  EXPECT_EQ(VgaColour({false, 203, palette.Colour(203)}), 12);  // xterm's (255,95,95)
  EXPECT_EQ(VgaColour({false, -1, {0xAA, 0x55, 0x00}}), 6);
  EXPECT_EQ(VgaColour({false, -1, {0xAA, 0xAA, 0xAA}}), 7);
  EXPECT_EQ(VgaColour({true, -1, {0xAA, 0xAA, 0xAA}}), -1) << "a default colour has no PC colour";
}

TEST(TerminalPaletteTest, OscCommands) {
  struct Case {
    std::vector<std::string> commands;
    int slot;
    Rgb expected;
    bool changed;
  };
  const TerminalPalette fresh;
  // Each component is scaled from its own number of digits: 8 of f gives 136, 8080 of ffff gives
  // 128. A query or a slot beyond 255 changes nothing; 104 resets the whole palette, 104;1 only
  // slot 1.
  const std::vector<Case> cases = {
      {{"4;1;rgb:ff/00/00"}, 1, {255, 0, 0}, true},
      {{"4;1;rgb:f/8/0"}, 1, {255, 136, 0}, true},
      {{"4;1;rgb:ffff/8080/0000"}, 1, {255, 128, 0}, true},
      {{"4;203;#102030"}, 203, {0x10, 0x20, 0x30}, true},
      {{"4;2;rgb:01/02/03;5;rgb:04/05/06"}, 5, {4, 5, 6}, true},
      {{"4;1;?"}, 1, fresh.Colour(1), false},
      {{"4;300;rgb:ff/ff/ff"}, 1, fresh.Colour(1), false},
      {{"4;1;rgb:ff/00/00", "104"}, 1, fresh.Colour(1), false},
      {{"4;1;rgb:ff/00/00", "104;1"}, 1, fresh.Colour(1), false},
      {{"4;1;rgb:ff/00/00;2;rgb:ff/00/00", "104;1"}, 2, {255, 0, 0}, true},
  };
  for (const Case& c : cases) {
    TerminalPalette palette;
    // True means the command was recognised, even where no colour changes.
    for (const std::string& command : c.commands)
      EXPECT_TRUE(palette.HandleOsc(command));
    EXPECT_EQ(palette.Colour(c.slot), c.expected) << c.commands.back();
    EXPECT_EQ(palette.Changed(), c.changed) << c.commands.back();
  }
}

TEST(TerminalPaletteTest, OtherOscCommandsAreNotPaletteCommands) {
  TerminalPalette palette;
  EXPECT_FALSE(palette.HandleOsc("2;a title"));
  EXPECT_FALSE(palette.HandleOsc("52;c;aGVsbG8="));
  EXPECT_FALSE(palette.Changed());
}

TEST(ColourFormsTest, RewritesOnlyDirectColoursWithSubParameters) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The empty field after 38:2 is the colour space, which is dropped; empty components become 0. A
  // sequence cut off by a new escape passes through as it came.
  const std::vector<Case> cases = {
      {"\x1b[0;38:2::170:85:0;48:2::1:1:1mA", "\x1b[0;38;2;170;85;0;48;2;1;1;1mA"},
      {"\x1b[38:2:170:85:0m", "\x1b[38;2;170;85;0m"},
      {"\x1b[38:2::::m", "\x1b[38;2;0;0;0m"},
      {"\x1b[4:3m\x1b[38:5:203m", "\x1b[4:3m\x1b[38:5:203m"},
      {"\x1b[38;2;1;2;3m\x1b[1;31mplain\r\n", "\x1b[38;2;1;2;3m\x1b[1;31mplain\r\n"},
      {"\x1b[?1049h\x1b]4;1;rgb:ff/00/00\x07\x1b(B", "\x1b[?1049h\x1b]4;1;rgb:ff/00/00\x07\x1b(B"},
      {"\x1b[38:2\x1b[38:2::1:2:3m", "\x1b[38:2\x1b[38;2;1;2;3m"},
  };
  for (const Case& c : cases) {
    ColourForms form;
    EXPECT_EQ(form.Rewrite(c.in), c.out) << c.in;
  }
}

TEST(ColourFormsTest, HoldsBackASequenceCutByTheEndOfARead) {
  ColourForms form;
  // The lone escape is held until the next read shows what it starts; the last one turns out to be
  // no colour sequence and comes out unchanged.
  EXPECT_EQ(form.Rewrite("ab\x1b"), "ab");
  EXPECT_EQ(form.Rewrite("[38:2::1:"), "");
  EXPECT_EQ(form.Rewrite("2:3mc\x1b"), "\x1b[38;2;1;2;3mc");
  EXPECT_EQ(form.Rewrite("Md"), "\x1bMd");
}

TEST(ColourFormsTest, LinuxConsolePaletteSequences) {
  struct Case {
    bool linux_console;
    const char* in;
    const char* out;
  };
  // After P come one hex digit for the slot and six for the colour, with no terminator, so the
  // text follows at once: f is slot 15. A character that is no hex digit leaves the sequence as it
  // was.
  const std::vector<Case> cases = {
      {true, "\x1b]Rtext", "\x1b]104\x1b\\text"},
      {true, "\x1b]P1aa0000text", "\x1b]4;1;rgb:aa/00/00\x1b\\text"},
      {true, "\x1b]PfFFfF55x", "\x1b]4;15;rgb:FF/fF/55\x1b\\x"},
      {true, "\x1b]2;title\x07", "\x1b]2;title\x07"},
      {true, "\x1b]P1ag", "\x1b]P1ag"},
      {false, "\x1b]Rtext", "\x1b]Rtext"},
  };
  for (const Case& c : cases) {
    ColourForms form(c.linux_console);
    EXPECT_EQ(form.Rewrite(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace testing_support
