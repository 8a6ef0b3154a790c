#include "host/terminal/locale_characters.h"

#include <langinfo.h>

#include <string_view>
#include <utility>

// The conversion below takes wchar_t for a Unicode code point, as glibc has it.
#ifndef __STDC_ISO_10646__
#error "wchar_t must hold Unicode code points"
#endif

namespace host {
namespace {

constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);
constexpr std::size_t kIllegal = static_cast<std::size_t>(-1);

}  // namespace

std::optional<LocaleCharacters> LocaleCharacters::For(locale_t locale) {
  const locale_t copy = duplocale(locale);
  if (copy == nullptr)
    return std::nullopt;
  // "ANSI_X3.4-1968" is glibc's name for the ASCII of the "C" and "POSIX" locales.
  const std::string_view set = nl_langinfo_l(CODESET, copy);
  if (set == "UTF-8" || set == "ANSI_X3.4-1968") {
    freelocale(copy);
    return std::nullopt;
  }
  return LocaleCharacters(copy);
}

LocaleCharacters::~LocaleCharacters() {
  if (locale_ != nullptr)
    freelocale(locale_);
}

LocaleCharacters::LocaleCharacters(LocaleCharacters&& other) noexcept
    : locale_(std::exchange(other.locale_, nullptr)),
      state_(other.state_),
      pending_(other.pending_) {}

LocaleCharacters& LocaleCharacters::operator=(LocaleCharacters&& other) noexcept {
  if (this != &other) {
    if (locale_ != nullptr)
      freelocale(locale_);
    locale_ = std::exchange(other.locale_, nullptr);
    state_ = other.state_;
    pending_ = other.pending_;
  }
  return *this;
}

LocaleCharacters::Step LocaleCharacters::Feed(std::uint8_t byte, char32_t* character) {
  const char c = static_cast<char>(byte);
  wchar_t wide = 0;
  // The conversion reads the calling thread's locale: this one, for the call only.
  const locale_t previous = uselocale(locale_);
  const std::size_t result = std::mbrtowc(&wide, &c, 1, &state_);
  uselocale(previous);
  if (result == kIncomplete) {
    pending_ = true;
    return Step::kPending;
  }
  pending_ = false;
  if (result == kIllegal) {
    state_ = std::mbstate_t{};
    return Step::kInvalid;
  }
  *character = static_cast<char32_t>(wide);
  return Step::kCharacter;
}

void LocaleCharacters::Reset() {
  state_ = std::mbstate_t{};
  pending_ = false;
}

}  // namespace host
