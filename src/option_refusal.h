#pragma once

// The complaint for an argument getopt_long refused, for the program and scribomata-clip
// alike: getopt_long itself, with opterr at 0, says only '?' or ':'.

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// The long options whose names begin with `prefix`, in the table's order.
inline std::vector<std::string> OptionsStartingWith(const option* options,
                                                    std::string_view prefix) {
  std::vector<std::string> names;
  for (const option* o = options; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(prefix))
      names.push_back(std::string("--") + o->name);
  }
  return names;
}

// "--a", "--a or --b", "--a, --b or --c".
inline std::string Alternatives(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// What getopt_long refused, without the program's name: `options` is its table (ended by an
// entry without a name), `code` what it returned ('?', or ':' for a missing value when the
// short options start with ':'), `wrong_option` its optopt and `argument` the last argument
// it took up.
inline std::string RefusedOption(const option* options, int code, int wrong_option,
                                 const char* argument) {
  if (wrong_option != 0) {
    for (const option* o = options; o->name != nullptr; ++o) {
      if (o->val != wrong_option)
        continue;
      // A known option comes back refused only when its value is missing or it was given one.
      const std::string name = std::string("--") + o->name;
      return code == ':' ? name + " needs a value" : name + " takes no value";
    }
    return "unknown option '-" + std::string(1, static_cast<char>(wrong_option)) + "'";
  }
  // A long option that is not known comes back as '?' with no optopt, and so does an
  // abbreviation that fits more than one (getopt_long takes one that fits one alone).
  const std::string_view given = argument;
  constexpr std::string_view kLongLead = "--";
  if (given.starts_with(kLongLead)) {
    const std::string_view name =
        given.substr(kLongLead.size(), given.find('=') - kLongLead.size());
    const std::vector<std::string> fitting = OptionsStartingWith(options, name);
    if (!name.empty() && fitting.size() > 1) {
      return "ambiguous option '" + std::string(given) + "' (it could be " + Alternatives(fitting) +
             ")";
    }
  }
  return "unknown option '" + std::string(given) + "'";
}

}  // namespace command_line
