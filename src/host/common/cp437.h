#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/seam/display.h"

namespace host {

// The Unicode character of a code page 437 glyph. Codes 0 to 31 and 127 give their glyphs
// (a smiley, the card suits, arrows), not control characters; code 0 is a blank.
char32_t Cp437ToUnicode(std::uint8_t code);

// A printable ASCII character that looks like the glyph, for terminals without UTF-8.
char Cp437ToAscii(std::uint8_t code);

// The code of a typed character: printable ASCII as it is, the glyphs of codes 128 to 255
// (and a few look-alikes of them). Nothing for characters the code page lacks, and nothing
// for the pictures of codes 1 to 31 and 127: typing an arrow must not act as Esc.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t character);

void AppendUtf8(char32_t character, std::string* text);

// A row of cells as one line of text without its trailing blanks: UTF-8 glyphs, or their
// ASCII stand-ins. Never holds a control byte.
std::string RowAsLine(const TextCell* cells, int count, bool utf8);

}  // namespace host
