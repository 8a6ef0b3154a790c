#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Keys as the keyboard queue carries them, in the PC's codes: a key with a character code
// is that one character; any other key is code 0 followed by its scan code. The services
// hand the same names on to the program (services/pc_keys.h).
inline namespace pc_keys {

// Character codes of the keys the program acts on.
inline constexpr char kBackspaceCode = '\b';
inline constexpr char kEnterCode = '\r';
inline constexpr char kEscapeCode = '\x1b';
inline constexpr char kTabCode = '\t';
// The code of a key without a character code; its scan code follows.
inline constexpr char kExtendedCode = '\0';

// Scan codes of the keys without a character code. Read as characters they are letters and
// signs as well ("H" is the up arrow), which is how the program takes them.
inline constexpr int kScanUp = 72;
inline constexpr int kScanDown = 80;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanHome = 71;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanPageUp = 73;
inline constexpr int kScanPageDown = 81;
inline constexpr int kScanInsert = 82;
inline constexpr int kScanDelete = 83;
inline constexpr int kScanF1 = 59;  // F1 to F10 follow on
inline constexpr int kScanF11 = 133;
inline constexpr int kScanF12 = 134;
inline constexpr int kScanBackTab = 15;
inline constexpr int kScanCtrlAt = 3;
inline constexpr int kScanAlt1 = 120;  // Alt+1 to Alt+9, then Alt+0, Alt+-, Alt+=
inline constexpr int kScanAlt0 = 129;
inline constexpr int kScanAltMinus = 130;
inline constexpr int kScanAltEquals = 131;

// The scan code of function key `number`, 1 to 12.
constexpr int FunctionKeyScan(int number) {
  constexpr int kLastOfTheRun = 10;
  if (number <= kLastOfTheRun)
    return kScanF1 + number - 1;
  return number == kLastOfTheRun + 1 ? kScanF11 : kScanF12;
}

// The scan code of a letter key, which Alt with the letter gives; `letter` is 'a' to 'z'
// or 'A' to 'Z'.
constexpr int LetterScan(char letter) {
  constexpr std::array<std::uint8_t, 26> kLetterScans = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
  };
  constexpr char kLowerCaseBit = 0x20;
  return kLetterScans[static_cast<std::size_t>((letter | kLowerCaseBit) - 'a')];
}

// The key text of a key without a character code.
inline std::string ExtendedKey(int scan) {
  return std::string{kExtendedCode, static_cast<char>(scan)};
}

}  // namespace pc_keys
}  // namespace host
