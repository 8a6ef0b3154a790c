/*
 * Translates between the one-byte codes of screen cells, Unicode and ASCII, and turns rows of
 * cells into text. Codes 0 to 31 and 128 to 255 go through tables indexed by position, 127 is
 * handled apart, and the rest are ASCII already. RowAsLine picks one of the two outward
 * conversions for its cells and sends the Unicode one through AppendUtf8; Cp437FromUnicode goes
 * the other way, for typed characters, by searching the same high table. The functions share
 * nothing but constant tables.
 */
#include "host/common/cp437.h"

#include <array>

namespace host {
namespace {

// The index is the code itself: entry 3 is the heart. Cp437FromUnicode does not search this table.
constexpr std::array<char16_t, 32> kLowGlyphs = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

constexpr char16_t kHouseGlyph = u'\u2302';  // code 127

// Entry i belongs to code 0x80 + i in both directions, so moving an entry changes what typing
// gives as well as what is shown.
constexpr std::array<char16_t, 128> kHighGlyphs = {
    // 0x80
    u'\u00C7',
    u'\u00FC',
    u'\u00E9',
    u'\u00E2',
    u'\u00E4',
    u'\u00E0',
    u'\u00E5',
    u'\u00E7',
    u'\u00EA',
    u'\u00EB',
    u'\u00E8',
    u'\u00EF',
    u'\u00EE',
    u'\u00EC',
    u'\u00C4',
    u'\u00C5',
    // 0x90
    u'\u00C9',
    u'\u00E6',
    u'\u00C6',
    u'\u00F4',
    u'\u00F6',
    u'\u00F2',
    u'\u00FB',
    u'\u00F9',
    u'\u00FF',
    u'\u00D6',
    u'\u00DC',
    u'\u00A2',
    u'\u00A3',
    u'\u00A5',
    u'\u20A7',
    u'\u0192',
    // 0xA0
    u'\u00E1',
    u'\u00ED',
    u'\u00F3',
    u'\u00FA',
    u'\u00F1',
    u'\u00D1',
    u'\u00AA',
    u'\u00BA',
    u'\u00BF',
    u'\u2310',
    u'\u00AC',
    u'\u00BD',
    u'\u00BC',
    u'\u00A1',
    u'\u00AB',
    u'\u00BB',
    // 0xB0
    u'\u2591',
    u'\u2592',
    u'\u2593',
    u'\u2502',
    u'\u2524',
    u'\u2561',
    u'\u2562',
    u'\u2556',
    u'\u2555',
    u'\u2563',
    u'\u2551',
    u'\u2557',
    u'\u255D',
    u'\u255C',
    u'\u255B',
    u'\u2510',
    // 0xC0
    u'\u2514',
    u'\u2534',
    u'\u252C',
    u'\u251C',
    u'\u2500',
    u'\u253C',
    u'\u255E',
    u'\u255F',
    u'\u255A',
    u'\u2554',
    u'\u2569',
    u'\u2566',
    u'\u2560',
    u'\u2550',
    u'\u256C',
    u'\u2567',
    // 0xD0
    u'\u2568',
    u'\u2564',
    u'\u2565',
    u'\u2559',
    u'\u2558',
    u'\u2552',
    u'\u2553',
    u'\u256B',
    u'\u256A',
    u'\u2518',
    u'\u250C',
    u'\u2588',
    u'\u2584',
    u'\u258C',
    u'\u2590',
    u'\u2580',
    // 0xE0
    u'\u03B1',
    u'\u00DF',
    u'\u0393',
    u'\u03C0',
    u'\u03A3',
    u'\u03C3',
    u'\u00B5',
    u'\u03C4',
    u'\u03A6',
    u'\u0398',
    u'\u03A9',
    u'\u03B4',
    u'\u221E',
    u'\u03C6',
    u'\u03B5',
    u'\u2229',
    // 0xF0
    u'\u2261',
    u'\u00B1',
    u'\u2265',
    u'\u2264',
    u'\u2320',
    u'\u2321',
    u'\u00F7',
    u'\u2248',
    u'\u00B0',
    u'\u2219',
    u'\u00B7',
    u'\u221A',
    u'\u207F',
    u'\u00B2',
    u'\u25A0',
    u'\u00A0',
};

constexpr char kLowAscii[] = " oo*+++*#o#mfdd*><|!PS_|^v><L-^v";

// One character for each entry of kHighGlyphs, in rows of 16: code 0xE1 is at index 97, the B in
// the seventh row.
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";

// Characters typed in place of the code page's own: Greek and mathematical look-alikes.
struct LookAlike {
  char32_t character;
  std::uint8_t code;
};
// These work one way only, since none of the characters is in kHighGlyphs: a typed beta becomes
// 0xE1, which is then shown as sharp s.
constexpr std::array<LookAlike, 6> kLookAlikes = {{
    {U'\u03B2', 0xE1},  // beta for sharp s
    {U'\u03BC', 0xE6},  // Greek mu for micro
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2211', 0xE4},  // n-ary sum
    {U'\u03D5', 0xED},  // phi symbol
    {U'\u2208', 0xEE},  // element of
}};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
  if (code < kLowGlyphs.size())
    return kLowGlyphs[code];
  if (code == 0x7F)
    return kHouseGlyph;
  if (code < 0x80)
    return code;
  return kHighGlyphs[code - 0x80];
}

char Cp437ToAscii(std::uint8_t code) {
  if (code < 0x20)
    return kLowAscii[code];
  if (code == 0x7F)
    return '^';
  if (code < 0x80)
    return static_cast<char>(code);
  return kHighAscii[code - 0x80];
}

std::optional<std::uint8_t> Cp437FromUnicode(char32_t character) {
  // Control characters and 0x7F fail this test, match nothing in either search below and end as
  // nullopt.
  if (character >= 0x20 && character < 0x7F)
    return static_cast<std::uint8_t>(character);
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == character)
      return static_cast<std::uint8_t>(0x80 + i);
  }
  for (const LookAlike& look_alike : kLookAlikes) {
    if (look_alike.character == character)
      return look_alike.code;
  }
  return std::nullopt;
}

// The ranges pick the shortest encoding. The high bits of the first byte tell the length, and each
// further byte carries six bits: U+2588 gives E2 96 88.
void AppendUtf8(char32_t character, std::string* text) {
  const auto c = static_cast<std::uint32_t>(character);
  if (c < 0x80) {
    text->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text->push_back(static_cast<char>(0xC0 | (c >> 6)));
    text->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | (c >> 12)));
    text->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | (c >> 18)));
    text->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Cells are trimmed by code before conversion, so a blank row gives an empty line, which
// LastWords::UnseenLines skips. Leading and inner blanks stay and keep the columns in place. In
// ASCII a trailing 255 still ends the line, as a space.
std::string RowAsLine(const TextCell* cells, int count, bool utf8) {
  int length = count;
  // Code 0 is shown as a blank and goes with the blanks; 255 looks blank too but is a
  // character of its own and stays.
  while (length > 0 && (cells[length - 1].code == ' ' || cells[length - 1].code == 0))
    --length;
  std::string line;
  for (int i = 0; i < length; ++i) {
    if (utf8) {
      AppendUtf8(Cp437ToUnicode(cells[i].code), &line);
    } else {
      line.push_back(Cp437ToAscii(cells[i].code));
    }
  }
  return line;
}

}  // namespace host
