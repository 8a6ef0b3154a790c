/*
 * Scans the bytes once from left to right and describes the first thing that does not belong, or
 * returns nothing. FindStrayControl builds a Scanner for a single call; its Run loop looks at the
 * byte at at_ and hands escapes to Escape and bytes beyond ASCII to Utf8. Those helpers move at_
 * only after accepting a whole sequence, so a refused one is reported at its first byte. No state
 * is carried between calls, so a sequence split over two calls counts as unfinished.
 */
#include "support/terminal_bytes.h"

#include <cstdint>

namespace testing_support {
namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kHt = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kSo = 0x0E;  // the character set shifts of terminals with G1
constexpr std::uint8_t kSi = 0x0F;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;

bool InRange(std::uint8_t b, std::uint8_t low, std::uint8_t high) {
  return b >= low && b <= high;
}
bool IsParameter(std::uint8_t b) {
  return InRange(b, 0x30, 0x3F);
}
bool IsIntermediate(std::uint8_t b) {
  return InRange(b, 0x20, 0x2F);
}
bool IsFinal(std::uint8_t b) {
  return InRange(b, 0x40, 0x7E);
}

class Scanner {
 public:
  Scanner(std::string_view bytes, bool utf8) : bytes_(bytes), utf8_(utf8) {}

  std::optional<std::string> Run() {
    while (at_ < bytes_.size()) {
      const std::uint8_t b = Peek();
      if (b == kEsc) {
        if (!Escape())
          return Found("a malformed or unfinished escape sequence");
      } else if (b < kFirstPrintable || b == kDel) {
        if (b != kBel && b != kBs && b != kHt && b != kLf && b != kCr && b != kSo && b != kSi)
          return Found("a stray control byte");
        ++at_;
      } else if (b < 0x80) {
        ++at_;
      } else if (!utf8_) {
        return Found("a byte beyond ASCII without UTF-8");
      } else {
        const std::optional<char32_t> character = Utf8();
        if (!character)
          return Found("broken UTF-8");
        // Well-formed UTF-8 can still carry a C1 code: 0xC2 0x9B decodes to 0x9B.
        if (*character >= kFirstC1 && *character <= kLastC1)
          return Found("a C1 control as a UTF-8 character");
      }
    }
    return std::nullopt;
  }

 private:
  // Past the end this gives 0, just like a real zero byte; More tells the two apart.
  std::uint8_t Peek(std::size_t ahead = 0) const {
    return at_ + ahead < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_ + ahead]) : 0;
  }
  bool More(std::size_t ahead) const { return at_ + ahead < bytes_.size(); }

  std::string Found(const std::string& what) const {
    // The test keeps the unsigned subtraction from wrapping near the start. With at_ at 20 the
    // dump covers bytes 4 to 35, with '[' before byte 20.
    const std::size_t from = at_ < 16 ? 0 : at_ - 16;
    std::string context;
    for (std::size_t i = from; i < bytes_.size() && i < at_ + 16; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes_[i]);
      static constexpr char kHex[] = "0123456789abcdef";
      context += (i == at_ ? '[' : ' ');
      context += kHex[b >> 4];
      context += kHex[b & 15];
    }
    return what + " at byte " + std::to_string(at_) + ":" + context;
  }

  // At an Esc: takes the whole sequence, false when it is not one.
  bool Escape() {
    if (!More(1))
      return false;
    const std::uint8_t second = Peek(1);
    if (second == '[')
      return Csi();
    if (second == ']' || second == 'P')
      return StringSequence();
    // Any intermediates, then one final byte: for ESC ( B, i stops at 2 and at_ moves by 3.
    std::size_t i = 1;
    while (More(i) && IsIntermediate(Peek(i)))
      ++i;
    if (!More(i) || !InRange(Peek(i), 0x30, 0x7E))
      return false;
    at_ += i + 1;
    return true;
  }

  // Parameters must come before intermediates, and one final byte ends the sequence. ESC [ 1 ; 3 1
  // m stops at i = 6 and takes 7 bytes.
  bool Csi() {
    std::size_t i = 2;
    while (More(i) && IsParameter(Peek(i)))
      ++i;
    while (More(i) && IsIntermediate(Peek(i)))
      ++i;
    if (!More(i) || !IsFinal(Peek(i)))
      return false;
    at_ += i + 1;
    return true;
  }

  // OSC and DCS: printable text up to BEL or ST. The Linux console's palette forms stand
  // alone: ESC ] R resets the palette, ESC ] P and seven hex digits sets one colour.
  bool StringSequence() {
    // This form has no terminator, so it must be recognised before the loop below looks for one.
    if (Peek(1) == ']' && Peek(2) == 'R' && More(2)) {
      at_ += 3;
      return true;
    }
    // A failed palette match leaves at_ alone, and the same bytes are then tried as a terminated
    // string.
    if (Peek(1) == ']' && Peek(2) == 'P' && LinuxPalette())
      return true;
    for (std::size_t i = 2; More(i); ++i) {
      const std::uint8_t b = Peek(i);
      if (b == kBel) {
        at_ += i + 1;
        return true;
      }
      // Inside a string, Esc may only begin the two-byte terminator ESC \.
      if (b == kEsc) {
        if (Peek(i + 1) != '\\' || !More(i + 1))
          return false;
        at_ += i + 2;
        return true;
      }
      if (b < kFirstPrintable || b == kDel)
        return false;
    }
    return false;
  }

  bool LinuxPalette() {
    constexpr std::size_t kDigits = 7;
    for (std::size_t i = 3; i < 3 + kDigits; ++i) {
      const std::uint8_t b = Peek(i);
      if (!More(i) || !(InRange(b, '0', '9') || InRange(b, 'a', 'f') || InRange(b, 'A', 'F')))
        return false;
    }
    at_ += 3 + kDigits;
    return true;
  }

  // Decodes the character at at_ and steps over it. 0xE2 0x94 0x80 starts with value 2, becomes
  // 0x94, then 0x2500, and at_ moves by 3.
  std::optional<char32_t> Utf8() {
    const std::uint8_t lead = Peek();
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (InRange(lead, 0xC2, 0xDF)) {
      extra = 1;
      value = lead & 0x1F;
      minimum = 0x80;
    } else if (InRange(lead, 0xE0, 0xEF)) {
      extra = 2;
      value = lead & 0x0F;
      minimum = 0x800;
    } else if (InRange(lead, 0xF0, 0xF4)) {
      extra = 3;
      value = lead & 0x07;
      minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    for (int i = 1; i <= extra; ++i) {
      const std::uint8_t b = Peek(static_cast<std::size_t>(i));
      if (!More(static_cast<std::size_t>(i)) || (b & 0xC0) != 0x80)
        return std::nullopt;
      value = value << 6 | (b & 0x3F);
    }
    // The minimum refuses overlong forms: 0xE0 0x80 0x80 decodes to 0, below 0x800. Surrogates and
    // values beyond Unicode's last code point are refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return std::nullopt;
    at_ += static_cast<std::size_t>(extra) + 1;
    return value;
  }

  std::string_view bytes_;
  bool utf8_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> FindStrayControl(std::string_view bytes, bool utf8) {
  return Scanner(bytes, utf8).Run();
}

}  // namespace testing_support
