#pragma once

#include <map>
#include <optional>
#include <string>

namespace host {

// How the terminal is told a cell's colours.
enum class ColourMode {
  kNone,        // no colours: bright text in bold, a coloured background in reverse
  kAnsi8,       // 8 colours: the bright foregrounds are the dark ones in bold
  kAnsi16,      // 16 colours, the ANSI numbers
  kPalette256,  // the nearest fixed colours of the 256-colour palette
  kDirect,      // the exact VGA colours as 24-bit values
};

// What the renderer needs of a terminal, from its terminfo description. The fields carry
// terminfo's own capability names; strings are empty where the terminal lacks them, and
// carry no padding. Those with parameters are templates for AppendExpanded, positions from
// 0 (row, then column).
struct TerminalCaps {
  // The description named by `term` (from $TERMINFO and the system's folders), for a
  // terminal whose locale is or is not UTF-8. Nothing, with a message naming the terminal
  // type, when there is no such description or the terminal cannot address the cursor and
  // clear the screen.
  static std::optional<TerminalCaps> FromTerminfo(const char* term, bool utf8, std::string* error);
  // The description named by `term` whatever it can do; nothing when there is none.
  static std::optional<TerminalCaps> ReadTerminfo(const char* term, bool utf8);

  // Whether the terminal can show the screen: it places the cursor and clears.
  bool CanShowTheScreen() const { return !cup.empty() && !clear.empty(); }

  ColourMode colour_mode() const;
  // SGR 0 sets the default colours too, as it does on every ANSI terminal.
  bool sgr0_resets_colours() const;

  std::string name;
  bool utf8 = false;

  // Cursor motions.
  std::string cup;   // to row %p1, column %p2
  std::string home;  // to the top left
  std::string cr;    // to column 0
  std::string cub1, cuf1, cuu1;
  std::string cud1;      // often a line feed, which the output modes may turn into CR LF: unused
  std::string hpa, vpa;  // to column %p1 / row %p1
  std::string cub, cuf, cuu, cud;  // by %p1 cells

  // Erasing and inserting.
  std::string el;     // to the end of the line
  std::string ed;     // to the end of the screen
  std::string clear;  // the whole screen, cursor to the top left
  std::string csr;    // scroll only rows %p1 to %p2
  std::string ich1;   // one blank at the cursor
  std::string ich;    // %p1 blanks at the cursor
  std::string smir, rmir;

  // Renditions.
  std::string sgr0;  // every attribute off
  std::string bold, blink, rev, sitm;
  std::string setaf, setab;      // colour %p1 (a 24-bit value where colors is 0x1000000)
  std::string setrgbf, setrgbb;  // colour %p1 red, %p2 green, %p3 blue
  std::string op;                // the default colours
  int colors = 0;
  bool rgb = false;  // the terminal takes 24-bit colours (the RGB or Tc flag)
  int ncv = 0;       // attributes the terminal cannot show together with colours

  // The screen and the cursor.
  std::string smcup, rmcup;
  std::string civis, cnorm, cvvis;
  std::string rmkx;   // keypad keys back in their normal mode
  bool bce = false;   // erasing fills with the current background colour
  bool am = false;    // writing the last column wraps to the next line
  bool xenl = false;  // ... but only with the next character written
  bool msgr = false;  // moving the cursor keeps the attributes and colours in order

  // What the terminal's keys send, by capability name (kcuu1, kf1, ...): those it names.
  std::map<std::string, std::string> keys;
};

// Bits of TerminalCaps::ncv.
constexpr int kNoColourReverse = 1 << 2;
constexpr int kNoColourBlink = 1 << 3;
constexpr int kNoColourBold = 1 << 5;

}  // namespace host
