#pragma once

#include <langinfo.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace host {

// Whether the character set of the C library's locale (LC_CTYPE, as set) is UTF-8.
inline bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// What a UTF-8 lead byte starts: how many continuation bytes follow, the value bits it
// carries, and the least value its length may encode (a smaller one is an overlong form).
struct Utf8Lead {
  int continuation_bytes = 0;
  char32_t value = 0;
  char32_t minimum = 0;
};

// Nothing for a byte that starts no character: C0, C1 and F5 to FF, and continuation bytes.
constexpr std::optional<Utf8Lead> ReadUtf8Lead(std::uint8_t byte) {
  if (byte < 0x80)
    return Utf8Lead{0, byte, 0};
  if (byte >= 0xC2 && byte <= 0xDF)
    return Utf8Lead{1, static_cast<char32_t>(byte & 0x1F), 0x80};
  if (byte >= 0xE0 && byte <= 0xEF)
    return Utf8Lead{2, static_cast<char32_t>(byte & 0x0F), 0x800};
  if (byte >= 0xF0 && byte <= 0xF4)
    return Utf8Lead{3, static_cast<char32_t>(byte & 0x07), 0x10000};
  return std::nullopt;
}

constexpr bool IsUtf8Continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The value with one more continuation byte's six bits.
constexpr char32_t AddUtf8Continuation(char32_t value, std::uint8_t byte) {
  return value << 6 | (byte & 0x3F);
}

// Whether a decoded value is a character: not overlong, no surrogate, within Unicode.
constexpr bool IsUtf8Character(char32_t value, char32_t minimum) {
  return value >= minimum && !(value >= 0xD800 && value <= 0xDFFF) && value <= 0x10FFFF;
}

}  // namespace host
