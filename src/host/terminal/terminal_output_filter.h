#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// Sits between ncurses and the terminal. ncurses sets the colours of every change and puts
// the normal rendition back at the end of every update, which costs some 40 bytes for one
// typed character. The filter holds back rendition changes until a character is drawn or
// the screen is erased, and drops those that leave the rendition as it was. It also drops
// palette resets. Everything else passes in order, unchanged.
class TerminalOutputFilter {
 public:
  // The bytes to send for `bytes`; a sequence cut off at the end waits for the rest.
  std::string Filter(std::string_view bytes);

 private:
  struct Rendition {
    unsigned flags = 0;      // bit n set for SGR n (1 bold ... 8 invisible)
    std::string foreground;  // SGR text of the colour, empty for the default
    std::string background;
    friend bool operator==(const Rendition&, const Rendition&) = default;
  };

  void Sequence(std::string_view sequence, std::string* out);
  void Sgr(std::string_view parameters, std::string_view sequence, std::string* out);
  void Settle(std::string* out);
  static bool ApplySgr(std::string_view parameters, Rendition* rendition);
  static std::string SgrText(const Rendition& rendition);

  std::string partial_;
  Rendition wanted_;
  bool wanted_known_ = true;
  std::optional<Rendition> actual_;  // nothing when the terminal's rendition is unknown
  char wanted_g0_ = 'B';
  std::optional<char> actual_g0_;
};

}  // namespace host
