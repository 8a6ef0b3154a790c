/*
 * Pins the names of PC scan codes and character codes to literal numbers, since a wrong value
 * would go unseen in tests that use the same name on both sides. It covers cursor and function
 * keys, Alt with digits, the three letter rows and the two-byte text that stands for a key without
 * a character.
 */
#include "host/seam/pc_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace host {
namespace {

// Every other test names the codes; here they are checked against the PC keyboard itself.
TEST(PcKeys, ScanCodesAreThoseOfThePcKeyboard) {
  const struct {
    const char* name;
    int scan;
    int expected;
  } cases[] = {
      {"Up", kScanUp, 72},
      {"Down", kScanDown, 80},
      {"Left", kScanLeft, 75},
      {"Right", kScanRight, 77},
      {"Home", kScanHome, 71},
      {"End", kScanEnd, 79},
      {"PageUp", kScanPageUp, 73},
      {"PageDown", kScanPageDown, 81},
      {"Insert", kScanInsert, 82},
      {"Delete", kScanDelete, 83},
      {"F1", FunctionKeyScan(1), 59},
      {"F6", FunctionKeyScan(6), 64},
      {"F10", FunctionKeyScan(10), 68},
      {"F11", FunctionKeyScan(11), 133},
      {"F12", FunctionKeyScan(12), 134},
      {"BackTab", kScanBackTab, 15},
      {"CtrlAt", kScanCtrlAt, 3},
      {"Alt1", kScanAlt1, 120},
      {"Alt0", kScanAlt0, 129},
      {"AltMinus", kScanAltMinus, 130},
      {"AltEquals", kScanAltEquals, 131},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.scan, c.expected) << c.name;
}

// The letter keys count up along the rows of the keyboard.
TEST(PcKeys, LetterScansFollowTheKeyboardRows) {
  // Codes rise by one along a row from its first key: e, the third of the top row, is 16 + 2 = 18.
  const struct {
    std::string_view row;
    int first_scan;
  } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.row.size(); ++i) {
      const int expected = row.first_scan + static_cast<int>(i);
      EXPECT_EQ(LetterScan(row.row[i]), expected) << row.row[i];
      // A capital must give the same scan code as its small letter: Q and q are both 16.
      EXPECT_EQ(LetterScan(static_cast<char>(row.row[i] - 'a' + 'A')), expected) << row.row[i];
    }
  }
}

TEST(PcKeys, CharacterCodesAndTheFormOfTheOtherKeys) {
  EXPECT_EQ(kBackspaceCode, 8);
  EXPECT_EQ(kEnterCode, 13);
  EXPECT_EQ(kEscapeCode, 27);
  // H is 72, the code of Up, after a NUL; the length 2 is given because a plain C string would end
  // at that NUL.
  EXPECT_EQ(ExtendedKey(kScanUp), std::string("\0H", 2));
}

}  // namespace
}  // namespace host
