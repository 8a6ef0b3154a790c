#pragma once

#include <string>

namespace host {

// Whether the terminal type that TERM names can show the screen: it needs a terminfo entry
// that places the cursor (cup) and clears the screen (clear). False with a message naming
// the type otherwise, before anything has been drawn.
bool TerminalTypeUsable(int terminal_fd, std::string* error);

}  // namespace host
