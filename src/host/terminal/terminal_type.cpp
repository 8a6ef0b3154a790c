/*
 * Turns the TERM environment variable into a terminal description through checks made in turn,
 * each of which fails with its own message in `*error`.
 */
#include "host/terminal/terminal_type.h"

#include <cstdlib>

namespace host {

std::optional<TerminalCaps> UsableTerminalType(bool utf8, std::string* error) {
  const char* type = std::getenv("TERM");
  // An empty TERM counts as unset, so ReadTerminfo is given a name of at least one character.
  if (type == nullptr || *type == '\0') {
    *error = "TERM is not set: the terminal's type is needed to draw the screen";
    return std::nullopt;
  }
  std::optional<TerminalCaps> caps = TerminalCaps::ReadTerminfo(type, utf8);
  if (!caps) {
    *error = std::string("the terminal type '") + type +
             "' is not known here (no usable terminfo entry)";
    return std::nullopt;
  }
  if (!caps->CanShowTheScreen()) {
    *error = std::string("the terminal '") + type +
             "' cannot place the cursor (no cup or clear in its terminfo entry)";
    return std::nullopt;
  }
  return caps;
}

}  // namespace host
