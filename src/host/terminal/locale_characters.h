#pragma once

#include <locale.h>

#include <cstdint>
#include <cwchar>
#include <optional>

namespace host {

// Reads typed characters in the character set of a locale that is not UTF-8, one byte at a
// time: 8-bit sets such as ISO-8859-1 and KOI8-R, and multibyte ones such as EUC-JP.
class LocaleCharacters {
 public:
  enum class Step {
    kCharacter,  // a whole character came
    kPending,    // the byte begins or continues a character
    kInvalid,    // no character: what came so far is dropped
  };

  // The reader for the character set of LC_CTYPE in `locale` (LC_GLOBAL_LOCALE for the
  // process's own); nothing when that set is UTF-8 or plain ASCII, as in the "C" locale.
  static std::optional<LocaleCharacters> For(locale_t locale);

  ~LocaleCharacters();
  LocaleCharacters(LocaleCharacters&& other) noexcept;
  LocaleCharacters& operator=(LocaleCharacters&& other) noexcept;
  LocaleCharacters(const LocaleCharacters&) = delete;
  LocaleCharacters& operator=(const LocaleCharacters&) = delete;

  // With kCharacter, `character` gets its Unicode code point.
  Step Feed(std::uint8_t byte, char32_t* character);
  bool pending() const { return pending_; }
  // Forgets a character begun.
  void Reset();

 private:
  explicit LocaleCharacters(locale_t locale) : locale_(locale) {}

  locale_t locale_ = nullptr;  // owned
  std::mbstate_t state_{};
  bool pending_ = false;
};

}  // namespace host
