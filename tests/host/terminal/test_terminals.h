#pragma once

#include <optional>
#include <string>

#include "host/terminal/terminal_caps.h"

namespace testing_support {

// The capabilities of a terminal type for a test: one of the system's descriptions, or
// one of the descriptions below, compiled (with tic) once per process into a folder of
// their own. Nothing when it cannot be had.
std::optional<host::TerminalCaps> TestCaps(const std::string& term, bool utf8 = true);

// Terminals the system lacks, each the named one with a change.
inline constexpr const char* kDirectSemicolons = "scribo-direct";  // 24-bit, SGR 38;2;r;g;b
// The same in the colon form of xterm-direct (which libvterm does not read).
inline constexpr const char* kDirectColons = "scribo-direct-colons";
inline constexpr const char* kTmuxTc = "scribo-tc";      // tmux with Tc
inline constexpr const char* kSixteen = "scribo-16";     // 16 colours
inline constexpr const char* kNoMsgr = "scribo-nomsgr";  // no moves in colour
// Automatic margins that wrap at once (no xenl): the bottom-right cell would scroll.
inline constexpr const char* kWrapInsertMode = "scribo-wrap-smir";  // smir / rmir
inline constexpr const char* kWrapInsertChar = "scribo-wrap-ich1";  // ich1 only
inline constexpr const char* kWrapNoInsert = "scribo-wrap-plain";   // neither

// True when the system has the description.
bool SystemKnows(const std::string& term);

}  // namespace testing_support
