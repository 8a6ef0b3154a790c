/*
 * Splits a settings text into numbered name and value pairs and stops at the first line that is no
 * setting. ReadSettingsText eats the view from the front, one line at a time; Trimmed strips the
 * line and then both halves around the first '='. Shown makes a rejected line fit for the
 * complaint.
 */
#include "settings_file.h"

namespace command_line {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnds = "\r\n";
constexpr char kCommentMark = '#';
constexpr char kAssignment = '=';

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Without this return, a text of blanks alone would give substr a start of npos, which throws.
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Printable in a complaint: a control character would act on the user's terminal.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    constexpr unsigned char kFirstPrintable = 0x20;
    constexpr unsigned char kDelete = 0x7F;
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays whole.
    shown += byte < kFirstPrintable || byte == kDelete ? '?' : c;
  }
  return shown;
}

}  // namespace

SettingsText ReadSettingsText(std::string_view text) {
  SettingsText read;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find_first_of(kLineEnds);
    const std::string_view line = text.substr(0, end);
    const bool cr_lf = end != std::string_view::npos && text.substr(end).starts_with("\r\n");
    // CR LF goes as one line end; otherwise its LF would count as an empty line and shift later
    // line numbers. In "a=1\r\nb=2" end is 3, and 5 characters are removed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + (cr_lf ? 2 : 1));

    const std::string_view content = Trimmed(line);
    if (content.empty() || content.front() == kCommentMark)
      continue;
    const std::size_t assignment = content.find(kAssignment);
    const std::string_view name = Trimmed(
        content.substr(0, assignment == std::string_view::npos ? content.size() : assignment));
    if (assignment == std::string_view::npos || name.empty()) {
      read.bad_line = number;
      read.complaint =
          "'" + Shown(content) + "' is not a setting (a setting is a line name = value)";
      return read;
    }
    read.settings.push_back(
        {number, std::string(name), std::string(Trimmed(content.substr(assignment + 1)))});
  }
  return read;
}

}  // namespace command_line
