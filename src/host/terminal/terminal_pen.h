#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/terminal/terminal_caps.h"

namespace host {

// How the terminal draws what it writes: colours by their VGA numbers as the colour mode
// sends them (in 8 colours a bright colour is its dark half with kBold), and attributes.
struct Pen {
  static constexpr std::int8_t kDefaultColour = -1;  // the terminal's own
  static constexpr std::int8_t kUnknownColour = -2;
  static constexpr std::uint8_t kBold = 1;
  static constexpr std::uint8_t kBlink = 2;
  static constexpr std::uint8_t kReverse = 4;
  static constexpr std::uint8_t kUnknownFlags = 0x80;  // never wanted: forces a reset

  static Pen Unknown() { return {kUnknownColour, kUnknownColour, kUnknownFlags}; }

  std::int8_t foreground = kDefaultColour;
  std::int8_t background = kDefaultColour;
  std::uint8_t flags = 0;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// What a blank shows of the pen it was written or erased with: the background, or, in
// reverse, the foreground.
Pen BlankLook(const Pen& pen);

// The pens of the 256 PC attributes on one terminal, and the bytes that change the
// terminal's pen.
class PenEncoder {
 public:
  explicit PenEncoder(const TerminalCaps& caps);

  ColourMode mode() const { return mode_; }
  const Pen& ForAttribute(std::uint8_t attribute) const { return pens_[attribute]; }

  // Makes `*pen`, the terminal's, into `want` (whose colours are known).
  void Change(Pen* pen, const Pen& want, std::string* out) const;
  // Makes `*pen` fit for erasing in `background` (kDefaultColour or a colour): no
  // attributes, that background, the foreground as it is.
  void ChangeForErase(Pen* pen, std::int8_t background, std::string* out) const;
  // Every attribute off; the colours too where the terminal can say so.
  Pen Reset(std::string* out) const;

 private:
  void DefaultColours(Pen* pen, std::string* out) const;

  ColourMode mode_;
  std::string sgr0_;
  std::string op_;
  bool sgr0_resets_colours_;
  std::array<std::string, 3> flag_on_;  // bold, blink, reverse
  std::array<std::string, 16> foreground_;
  std::array<std::string, 16> background_;
  std::array<Pen, 256> pens_{};
};

}  // namespace host
