#pragma once

#include <string>

#include "services/pc_keys.h"
#include "services/runtime.h"

namespace console {

// The one-character key texts that the console acts on.
inline constexpr char kEnterKey[] = {services::kEnterCode, '\0'};
inline constexpr char kEscapeKey[] = {services::kEscapeCode, '\0'};
// "Save and reset": typed as Alt with 6 and 4 on the keypad; F6 (scan code 64) reads the same.
inline constexpr const char* kAtSignKey = "@";

// Waits for a key; an extended key comes back as its scan-code character. Backspace is
// swallowed, and so are the arrows while TypingMode is set.
std::string ReadKey(services::Runtime& rt);
// The colour menu's choice: the escape character, "L", the empty text, or "1" to "15".
std::string EnterColour(services::Runtime& rt);

}  // namespace console
