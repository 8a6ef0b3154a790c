#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace testing_support {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A cell's colour as the terminal would paint it.
struct CellColour {
  bool is_default = true;  // the terminal's own default colour (SGR 39 / 49)
  int palette_index = -1;  // 0 to 255 for a palette colour, -1 for a direct colour
  Rgb rgb;                 // resolved through the palette as it stands
  friend bool operator==(const CellColour&, const CellColour&) = default;
};

// The 16 PC text colours by number: 0 black, 1 blue, ... 7 light grey, ... 12 light red,
// 14 yellow, 15 white.
extern const std::array<Rgb, 16> kVgaColours;

// The PC text colour a cell shows: the nearest of the 16 (exact for a faithful terminal),
// -1 for the terminal's default colour, which has no fixed PC colour.
int VgaColour(const CellColour& colour);

// The 256-colour palette of the emulated terminal. Its 16 ANSI slots hold the PC colours
// (ANSI red is slot 1, PC red is colour 4), so a program that uses ANSI colours by index is
// judged by the index; slots 16 to 255 are xterm's cube and grey ramp. Programs may redefine
// slots with OSC 4, which a terminal keeps after the program has ended.
class TerminalPalette {
 public:
  TerminalPalette();

  Rgb Colour(int index) const { return current_.at(static_cast<std::size_t>(index)); }
  // Handles OSC 4 (set slots) and OSC 104 (reset slots); false for any other command.
  bool HandleOsc(std::string_view command);
  // True when some slot differs from the terminal's own table.
  bool Changed() const { return current_ != initial_; }

 private:
  std::array<Rgb, 256> initial_;
  std::array<Rgb, 256> current_;
};

// Colour sequences in the forms libvterm reads as the real terminal reads them.
// A direct colour in the form of ITU T.416, which terminfo's direct-colour entries send
// (CSI 38:2:ID:R:G:B m, the colour space ID left empty), libvterm misreads: it takes the ID for
// red. It gets the form it reads (CSI 38;2;R;G;B m), which xterm reads alike.
// The Linux console sets its palette with ESC ] P NRRGGBB and resets it with ESC ] R, with no
// terminator: libvterm would take either for the start of a longer command and swallow the
// text behind it. On that console they become the OSC 4 and OSC 104 of the same meaning.
// A sequence cut by the end of a read is held back until its rest comes.
class ColourForms {
 public:
  explicit ColourForms(bool linux_console = false) : linux_console_(linux_console) {}
  std::string Rewrite(std::string_view bytes);

 private:
  // Adds `byte` to the sequence held; whatever is ended goes to `out`.
  void Continue(char byte, std::string* out);

  bool linux_console_;
  std::string pending_;  // an escape sequence not yet ended
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
  return out << "rgb(" << int{rgb.red} << "," << int{rgb.green} << "," << int{rgb.blue} << ")";
}

}  // namespace testing_support
