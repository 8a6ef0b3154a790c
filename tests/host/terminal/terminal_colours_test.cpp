/*
 * Checks how the sixteen VGA colours map to 24-bit values, xterm palette indexes and ANSI numbers.
 * The functions are called with plain colour numbers and the tests share no state.
 */
#include "host/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <set>

namespace host {
namespace {

TEST(TerminalColours, VgaPaletteHasItsKnownColours) {
  EXPECT_EQ(VgaRgb(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(VgaRgb(1), (Rgb{0, 0, 0xAA}));
  EXPECT_EQ(VgaRgb(6), (Rgb{0xAA, 0x55, 0}));
  EXPECT_EQ(VgaRgb(8), (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(VgaRgb(14), (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(VgaRgb(15), (Rgb{0xFF, 0xFF, 0xFF}));
}

// A set drops duplicates, so it holds 16 values only if no two colours were mapped to the same
// one.
TEST(TerminalColours, EveryModeKeepsTheSixteenColoursApart) {
  std::set<int> direct;
  std::set<int> palette;
  std::set<int> ansi;
  for (int colour = 0; colour < 16; ++colour) {
    direct.insert(VgaDirectColour(colour));
    palette.insert(VgaXterm256(colour));
    ansi.insert(VgaAnsi(colour));
  }
  EXPECT_EQ(direct.size(), 16u);
  EXPECT_EQ(palette.size(), 16u);
  EXPECT_EQ(ansi.size(), 16u);
}

TEST(TerminalColours, DirectColoursAreExactAndAvoidTheThemedNumbers) {
  EXPECT_EQ(VgaDirectColour(1), 0x0000AA);
  EXPECT_EQ(VgaDirectColour(6), 0xAA5500);
  // Direct-colour terminals commonly read 0 to 7 as themed palette numbers, so black cannot be
  // sent as plain 0.
  EXPECT_GE(VgaDirectColour(0), 8);
}

TEST(TerminalColours, PaletteUsesTheFixedColoursNearest) {
  EXPECT_EQ(VgaXterm256(0), 16);    // cube black
  EXPECT_EQ(VgaXterm256(15), 231);  // cube white
  EXPECT_EQ(VgaXterm256(4), 124);   // 175, 0, 0
  EXPECT_EQ(VgaXterm256(7), 248);   // grey 168
  EXPECT_EQ(VgaXterm256(8), 240);   // grey 88
  for (int colour = 0; colour < 16; ++colour)
    EXPECT_GE(VgaXterm256(colour), 16);
}

// VGA has blue in bit 0 and red in bit 2, ANSI the reverse; bit 3 stays. So 14, binary 1110,
// becomes 1011, which is 11.
TEST(TerminalColours, AnsiSwapsRedAndBlue) {
  EXPECT_EQ(VgaAnsi(1), 4);
  EXPECT_EQ(VgaAnsi(4), 1);
  EXPECT_EQ(VgaAnsi(6), 3);
  EXPECT_EQ(VgaAnsi(9), 12);
  EXPECT_EQ(VgaAnsi(14), 11);
}

}  // namespace
}  // namespace host
