#pragma once

#include <array>
#include <cstdint>

namespace host {

// PC scan codes of the keys without a character code: a PC's keyboard BIOS gives code 0
// and one of these. The terminal and the window both give them.
constexpr std::uint8_t kScanUp = 72;
constexpr std::uint8_t kScanDown = 80;
constexpr std::uint8_t kScanLeft = 75;
constexpr std::uint8_t kScanRight = 77;
constexpr std::uint8_t kScanHome = 71;
constexpr std::uint8_t kScanEnd = 79;
constexpr std::uint8_t kScanPageUp = 73;
constexpr std::uint8_t kScanPageDown = 81;
constexpr std::uint8_t kScanInsert = 82;
constexpr std::uint8_t kScanDelete = 83;
constexpr std::uint8_t kScanF1 = 59;  // F1 to F10 follow on
constexpr std::uint8_t kScanF11 = 133;
constexpr std::uint8_t kScanF12 = 134;
constexpr std::uint8_t kScanBackTab = 15;
constexpr std::uint8_t kScanCtrlAt = 3;
constexpr std::uint8_t kScanAlt1 = 120;  // Alt+1 to Alt+9, then Alt+0, Alt+-, Alt+=
constexpr std::uint8_t kScanAlt0 = 129;
constexpr std::uint8_t kScanAltMinus = 130;
constexpr std::uint8_t kScanAltEquals = 131;

// The scan codes of the letter keys A to Z, which Alt with a letter gives.
constexpr std::array<std::uint8_t, 26> kLetterScans = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

}  // namespace host
