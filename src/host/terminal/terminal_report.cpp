#include "host/terminal/terminal_report.h"

#include <string_view>

#include "host/common/utf8.h"

namespace host {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kEightBitSt = 0x9C;
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::string_view kMouseIntroducer = "\x1b[M";
// OSC, DCS, APC and PM, the byte after the Esc.
constexpr std::string_view kStringIntroducers = "]P_^";
constexpr int kMouseParts = 3;
// The leads of the two-byte characters that mode 1005 sends for a position beyond 95.
constexpr std::uint8_t kFirstTwoByteLead = 0xC2;
constexpr std::uint8_t kLastTwoByteLead = 0xDF;

// A part of an X10 mouse report is 32 more than its value; a position beyond the last the
// form can carry is sent as NUL.
bool IsMousePart(std::uint8_t byte) {
  return byte == 0 || byte >= kFirstPrintable;
}

}  // namespace

bool TerminalReport::Introduces(std::string_view sequence) {
  if (sequence == kMouseIntroducer)
    return true;
  return sequence.size() == 2 && static_cast<std::uint8_t>(sequence[0]) == kEsc &&
         kStringIntroducers.find(sequence[1]) != std::string_view::npos;
}

void TerminalReport::Start(std::string_view introducer) {
  *this = TerminalReport();
  mouse_ = introducer == kMouseIntroducer;
  introducer_size_ = introducer.size();
  size_ = introducer.size();
}

TerminalReport::Step TerminalReport::Feed(std::uint8_t byte, LocaleCharacters* characters) {
  ++size_;
  return mouse_ ? FeedMouse(byte) : FeedString(byte, characters);
}

bool TerminalReport::WholeWithoutMore() const {
  if (!mouse_)
    return false;
  // Two bytes of X10 read as one character leave it a part short.
  return MouseParts() == kMouseParts || (mouse_wide_ && MouseParts() == kMouseParts - 1);
}

TerminalReport::Step TerminalReport::FeedMouse(std::uint8_t byte) {
  if (mouse_lead_) {
    mouse_lead_ = false;
    ++mouse_parts_;
    if (IsUtf8Continuation(byte)) {
      mouse_wide_ = true;
      return mouse_parts_ == kMouseParts ? Step::kWhole : Step::kMore;
    }
    if (mouse_parts_ == kMouseParts)
      return Step::kWholeBefore;  // the lead was a byte of X10
  }
  if (!IsMousePart(byte))
    return WholeWithoutMore() ? Step::kWholeBefore : Step::kNotAReport;
  if (byte >= kFirstTwoByteLead && byte <= kLastTwoByteLead) {
    mouse_lead_ = true;
    return Step::kMore;
  }
  return ++mouse_parts_ == kMouseParts ? Step::kWhole : Step::kMore;
}

TerminalReport::Step TerminalReport::FeedString(std::uint8_t byte, LocaleCharacters* characters) {
  if (string_escape_)
    return byte == '\\' ? Step::kWhole : Step::kNotAReport;
  if (byte == kBel)
    return Step::kWhole;
  // No reply holds another control: one is a key, and so is what came before it.
  if ((byte < kFirstPrintable && byte != kEsc) || byte == kDel)
    return Step::kNotAReport;
  if (byte == kEsc) {
    string_escape_ = true;
  } else if (const bool continues = ContinuesACharacter(byte, characters);
             byte == kEightBitSt && !continues) {
    return Step::kWhole;
  }
  // Its end must come within the limit: an ST begun on the last byte cannot.
  return size_ < kLongestString ? Step::kMore : Step::kNotAReport;
}

bool TerminalReport::ContinuesACharacter(std::uint8_t byte, LocaleCharacters* characters) {
  if (characters != nullptr) {
    const bool begun = characters->pending();
    char32_t ignored = 0;
    return characters->Feed(byte, &ignored) != LocaleCharacters::Step::kInvalid && begun;
  }
  if (IsUtf8Continuation(byte)) {
    if (utf8_left_ == 0)
      return false;
    --utf8_left_;
    return true;
  }
  const std::optional<Utf8Lead> lead = ReadUtf8Lead(byte);
  utf8_left_ = lead ? lead->continuation_bytes : 0;
  return false;
}

}  // namespace host
