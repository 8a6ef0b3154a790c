#include "host/terminal/terminal_type.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <cstdlib>

namespace host {
namespace {

bool HasString(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // (char*)-1 is how tigetstr says the name is no string capability.
  return value != nullptr &&
         value != reinterpret_cast<char*>(-1) &&  // NOLINT(performance-no-int-to-ptr)
         *value != '\0';
}

}  // namespace

bool TerminalTypeUsable(int terminal_fd, std::string* error) {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    *error = "TERM is not set: the terminal's type is needed to draw the screen";
    return false;
  }
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(type, terminal_fd, &status) != OK) {
    set_curterm(previous);
    *error = std::string("the terminal type '") + type +
             "' is not known here (no usable terminfo entry)";
    return false;
  }
  const bool usable = HasString("cup") && HasString("clear");
  TERMINAL* loaded = set_curterm(previous);
  del_curterm(loaded);
  if (!usable) {
    *error = std::string("the terminal '") + type +
             "' cannot place the cursor (no cup or clear in its terminfo entry)";
  }
  return usable;
}

}  // namespace host
