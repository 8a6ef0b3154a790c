#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace host {

// The delays ("$<5>", "$<2*/>") that terminfo strings carry for slow hardware terminals.
// Nothing here waits for them, and sent as they are they would show as text.
std::string WithoutPadding(std::string_view text);

// Appends `format`, a terminfo parameterised string (the language of tparm), expanded with
// up to nine integer parameters. Strings as parameters are not supported: %s prints the
// number, %l gives 0. Dynamic and static variables last for this one expansion.
void AppendExpanded(std::string_view format, std::initializer_list<int> parameters,
                    std::string* out);

inline std::string Expanded(std::string_view format, std::initializer_list<int> parameters) {
  std::string out;
  AppendExpanded(format, parameters, &out);
  return out;
}

}  // namespace host
