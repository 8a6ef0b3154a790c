#pragma once

#include <optional>
#include <string>

#include "host/terminal/terminal_caps.h"

namespace host {

// The description of the terminal type that TERM names, when it can show the screen: a
// terminfo entry that places the cursor (cup) and clears the screen (clear). Nothing, with a
// message naming the type, otherwise, before anything has been drawn.
std::optional<TerminalCaps> UsableTerminalType(bool utf8, std::string* error);

}  // namespace host
