#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/terminal/locale_characters.h"

namespace host {

// Tells the reports a terminal sends on its own from keys, byte by byte once an introducer
// came: a mouse report in the X10 form (Esc [ M and three bytes, or in mode 1005 characters
// of one or two bytes) and the strings of OSC, DCS, APC and PM replies, up to BEL or ST
// within kLongestString bytes. The caller holds the bytes and the time; a report comes in
// one burst, so one that stops arriving is no report.
class TerminalReport {
 public:
  // The strings that end up to here, the introducer and the end included.
  static constexpr std::size_t kLongestString = 4096;

  enum class Step {
    kMore,         // it may go on
    kWhole,        // a report ended with this byte
    kWholeBefore,  // a report ended before this byte, which is a key's
    kNotAReport,   // the bytes are keys after all, this one included
  };

  // Whether `sequence`, Esc first, introduces a report.
  static bool Introduces(std::string_view sequence);

  // Begins a report after `introducer`, for which Introduces holds.
  void Start(std::string_view introducer);
  // The next byte. `characters` reads the locale's character set (none: UTF-8): a string
  // feeds it its text, to tell a 0x9C that continues a character from ST; the caller resets
  // it when the report ends.
  Step Feed(std::uint8_t byte, LocaleCharacters* characters);
  // Whether what came so far is a whole report when nothing more comes.
  bool WholeWithoutMore() const;
  // The bytes of its introducer.
  std::size_t introducer_size() const { return introducer_size_; }

 private:
  Step FeedMouse(std::uint8_t byte);
  Step FeedString(std::uint8_t byte, LocaleCharacters* characters);
  // Reads a byte of the string's text: whether it continues a character begun before it.
  bool ContinuesACharacter(std::uint8_t byte, LocaleCharacters* characters);
  int MouseParts() const { return mouse_parts_ + (mouse_lead_ ? 1 : 0); }

  bool mouse_ = false;
  std::size_t introducer_size_ = 0;
  std::size_t size_ = 0;  // the bytes so far, the introducer included
  // The mouse report's parts so far; the last byte may begin a two-byte one (mouse_lead_);
  // one of them took two bytes (mouse_wide_), which X10's bytes may look like.
  int mouse_parts_ = 0;
  bool mouse_lead_ = false;
  bool mouse_wide_ = false;
  bool string_escape_ = false;  // the string's last byte was Esc, ST's first half
  int utf8_left_ = 0;           // continuation bytes the string's character still takes
};

}  // namespace host
