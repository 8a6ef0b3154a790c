#pragma once

// The text of a settings file, read into its lines `name = value`; what the names and the
// values mean is the command line's (options.cpp).

#include <string>
#include <string_view>
#include <vector>

namespace command_line {

struct Setting {
  int line = 0;  // 1-based, for the complaint about it
  std::string name;
  std::string value;
};

struct SettingsText {
  std::vector<Setting> settings;  // in the file's order: a later one wins
  int bad_line = 0;               // 0: every line could be read
  std::string complaint;          // what is wrong with the bad line
};

// Lines end at LF, CR LF or CR, whatever wrote the file. A line is blank,
// a comment (its first character other than a blank or tab is '#'), or `name = value`:
// blanks and tabs around the name and the value do not count, and the value is everything
// after the first '=' (it may hold '=' and '#' itself; it may be empty). Reading stops at the
// first line that is none of these.
SettingsText ReadSettingsText(std::string_view text);

}  // namespace command_line
