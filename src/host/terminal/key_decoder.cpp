/*
 * Turns the bytes a terminal sends into key texts, holding bytes back while their meaning depends
 * on what follows. Feed first expires what has waited too long, then passes each byte to FeedByte,
 * which hands it to whatever is under way: a report, an overlong sequence being skipped, an escape
 * sequence, or a UTF-8 or locale character. With nothing under way, StartByte begins afresh. A
 * growing escape sequence is matched again from its start, first against the added sequences, then
 * by MatchEscapeSequence, whose verdict says whether to wait, emit, drop or start over. Deadline
 * tells when Expire can settle what is held.
 */
#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "host/common/cp437.h"
#include "host/common/utf8.h"
#include "host/seam/pc_keys.h"

namespace host {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
// Once more bytes than this are held with no end in sight, FeedEscape stops storing them and skips
// to the final byte, so endless parameters cannot grow the buffer.
constexpr std::size_t kLongestSequence = 32;

std::string CharacterKey(char code) {
  return std::string(1, code);
}

// `number` must be 1 to 12. 6 gives scan code 64 (59 + 5), while 11 and 12 have codes apart from
// that run.
std::string FunctionKey(int number) {
  return ExtendedKey(FunctionKeyScan(number));
}

// A character that has no code in the PC's character set gives no key at all.
void PushCharacter(char32_t character, std::vector<std::string>* keys) {
  if (const auto code = Cp437FromUnicode(character))
    keys->push_back(std::string(1, static_cast<char>(*code)));
}

bool IsControl(std::uint8_t b) {
  return b < 0x20 || b == kDel;
}

bool IsLetter(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
bool IsDigit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}

// The key for Esc followed by one character. Upper and lower case give the same key, as LetterScan
// folds them: 'C' and 'c' both give scan code 46.
std::optional<std::string> AltKey(std::uint8_t b) {
  // LetterScan indexes a table of 26 entries, so only letters may reach it.
  if (IsLetter(b))
    return ExtendedKey(LetterScan(static_cast<char>(b)));
  // Zero needs its own case: it comes before '1' as a character, but its scan code (129) follows
  // that of 9 (128).
  if (b == '0')
    return ExtendedKey(kScanAlt0);
  if (b >= '1' && b <= '9')
    return ExtendedKey(kScanAlt1 + (b - '1'));
  if (b == '-')
    return ExtendedKey(kScanAltMinus);
  if (b == '=')
    return ExtendedKey(kScanAltEquals);
  return std::nullopt;
}

// The keys a final letter names in the CSI and SS3 forms: cursor keys, Home, End, F1-F4.
std::optional<std::string> LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':  // rxvt, with Shift (CSI) or Ctrl (SS3)
      return ExtendedKey(kScanUp);
    case 'B':
    case 'b':
      return ExtendedKey(kScanDown);
    case 'C':
    case 'c':
      return ExtendedKey(kScanRight);
    case 'D':
    case 'd':
      return ExtendedKey(kScanLeft);
    case 'H':
      return ExtendedKey(kScanHome);
    case 'F':
      return ExtendedKey(kScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // 'P' to 'S' are consecutive, so 'R' gives 3, F3.
      return FunctionKey(final_byte - 'P' + 1);
    case 'Z':
      return ExtendedKey(kScanBackTab);
    default:
      return std::nullopt;
  }
}

// The "CSI n ~" keys (rxvt ends them with ^, $ or @ when a modifier is held).
std::optional<std::string> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return ExtendedKey(kScanHome);
    case 2:
      return ExtendedKey(kScanInsert);
    case 3:
      return ExtendedKey(kScanDelete);
    case 4:
    case 8:
      return ExtendedKey(kScanEnd);
    case 5:
      return ExtendedKey(kScanPageUp);
    case 6:
      return ExtendedKey(kScanPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // The numbers skip 16 and 22, so the amount taken off grows by one after each gap: 15 is F5,
      // 17 is F6, 21 is F10 and 23 is F11.
      return FunctionKey(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11);
    case 23:
    case 24:
      return FunctionKey(number - 12);
    default:
      return std::nullopt;
  }
}

// The application keypad's SS3 keys give the characters printed on them.
std::optional<std::string> KeypadKey(std::uint8_t final_byte) {
  if (final_byte == 'M')
    return CharacterKey(kEnterCode);
  if (final_byte == 'X')
    return std::string("=");
  if (final_byte >= 'j' && final_byte <= 'y') {
    constexpr std::string_view kKeypad = "*+,-./0123456789";
    // The string holds one character for each letter from 'j' to 'y', in order: 'p' is at index 6,
    // which is '0'.
    return std::string(1, kKeypad[final_byte - 'j']);
  }
  return std::nullopt;
}

// The part of a CSI sequence before its final byte. ParseParameters leaves at least one entry in
// `values`, so callers may read values[0] even for an empty text.
struct Parameters {
  std::vector<int> values;  // -1 for an empty one
  bool private_marker = false;
  bool valid = true;
};

// Splits at semicolons: "1;5" gives 1 and 5, ";5" gives -1 and 5, and an empty text gives a single
// -1.
Parameters ParseParameters(std::string_view text) {
  Parameters parameters;
  int value = -1;
  for (const char c : text) {
    if (IsDigit(static_cast<std::uint8_t>(c))) {
      // The cap keeps a long run of digits from overflowing the int; no key has a number that
      // high.
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      parameters.values.push_back(value);
      value = -1;
    } else if (c == '<' || c == '=' || c == '>' || c == '?') {
      parameters.private_marker = true;
    } else {
      parameters.valid = false;  // ':' sub-parameters and intermediates: not a key form
    }
  }
  parameters.values.push_back(value);
  return parameters;
}

// A well-formed sequence that names no known key is swallowed whole, so that its bytes are not
// typed as characters.
EscapeMatch KeyOrDrop(const std::optional<std::string>& found, std::string* key) {
  if (!found)
    return EscapeMatch::kDrop;
  *key = *found;
  return EscapeMatch::kKey;
}

// Letter finals carry no number, or 1 when a modifier follows ("CSI 1;5A").
bool PlainOrModified(const Parameters& p) {
  return p.valid && !p.private_marker && (p.values[0] == -1 || p.values[0] == 1);
}

// `body` is what follows "Esc [". The first final byte decides the result. Modifiers are parsed
// but not passed on: "CSI 3;5~" gives Delete just as "CSI 3~" does.
EscapeMatch MatchCsi(std::string_view body, std::string* key) {
  if (body.empty())
    return EscapeMatch::kIncomplete;
  // This has to come before the loop, where the second '[' would count as a final byte and the
  // letter after it would be left over as typed text.
  if (body[0] == '[') {  // linux console F1-F5: "CSI [ A" to "CSI [ E"
    if (body.size() == 1)
      return EscapeMatch::kIncomplete;
    const auto b = static_cast<std::uint8_t>(body[1]);
    if (b >= 'A' && b <= 'E')
      return KeyOrDrop(FunctionKey(b - 'A' + 1), key);
    return (b >= 0x40 && b < kDel) ? EscapeMatch::kDrop : EscapeMatch::kBroken;
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(body[i]);
    const std::string_view before = body.substr(0, i);
    const bool only_digits = std::all_of(
        before.begin(), before.end(), [](char c) { return IsDigit(static_cast<std::uint8_t>(c)); });
    // '$' is below the range of final bytes and would otherwise be passed over as an intermediate.
    // With digits alone before it, it ends the sequence: "CSI 7$" gives Home.
    const bool rxvt_final = (b == '$' || b == '^' || b == '@') && !before.empty() && only_digits;
    if (b == '~' || rxvt_final) {
      const Parameters p = ParseParameters(before);
      // These keys are told apart by the number alone, so an empty first one, as in "CSI ;5~",
      // names none.
      if (!p.valid || p.private_marker || p.values[0] < 0)
        return EscapeMatch::kDrop;
      return KeyOrDrop(TildeKey(p.values[0]), key);
    }
    if (b >= 0x40 && b < kDel) {
      // Bytes can stand behind a final letter when FeedEscape held the sequence for a longer added
      // one; together they are no built-in key.
      if (i + 1 != body.size())
        return EscapeMatch::kDrop;
      const Parameters p = ParseParameters(before);
      if (!PlainOrModified(p))
        return EscapeMatch::kDrop;
      return KeyOrDrop(LetterKey(b), key);
    }
    // A control byte or one outside ASCII cannot belong to the sequence. The caller drops what was
    // held and reads this byte afresh.
    if (b < 0x20 || b >= kDel)
      return EscapeMatch::kBroken;
  }
  return EscapeMatch::kIncomplete;
}

// `body` is what follows "Esc O". Digits and semicolons before the letter are skipped as
// modifiers, so "5A" gives Up like "A".
EscapeMatch MatchSs3(std::string_view body, std::string* key) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(body[i]);
    if (IsDigit(b) || b == ';')
      continue;
    if (b >= 0x40 && b < kDel) {
      if (i == 0) {
        if (auto keypad = KeypadKey(b))
          return KeyOrDrop(keypad, key);
      }
      return KeyOrDrop(LetterKey(b), key);
    }
    return EscapeMatch::kBroken;
  }
  return EscapeMatch::kIncomplete;
}

}  // namespace

// Judges the whole sequence held so far, leading Esc included, and keeps no state between calls.
// `key` is set only with kKey.
EscapeMatch MatchEscapeSequence(std::string_view sequence, std::string* key) {
  if (sequence.size() < 2)
    return EscapeMatch::kIncomplete;
  const auto second = static_cast<std::uint8_t>(sequence[1]);
  if (second == kEsc) {
    // Meta sent as an Esc prefix: Alt with a key that has a sequence of its own.
    if (sequence.size() >= 3 && static_cast<std::uint8_t>(sequence[2]) == kEsc) {
      return EscapeMatch::kBroken;
    }
    // The extra Esc leaves no trace in the key: "Esc Esc [ A" gives Up, as "Esc [ A" does.
    return MatchEscapeSequence(sequence.substr(1), key);
  }
  if (second == '[')
    return MatchCsi(sequence.substr(2), key);
  if (second == 'O') {
    if (sequence.size() == 2)
      return EscapeMatch::kIncomplete;
    return MatchSs3(sequence.substr(2), key);
  }
  // An Alt key is exactly two bytes; anything longer was held for an added sequence.
  if (sequence.size() > 2)
    return EscapeMatch::kDrop;
  if (second >= 0x20 && second < kDel)
    return KeyOrDrop(AltKey(second), key);
  return EscapeMatch::kBroken;
}

// Added sequences are compared before the built-in forms, so one may give a known sequence another
// key. Those shorter than two bytes or without a leading Esc are ignored.
void KeyDecoder::AddSequence(std::string_view sequence, std::string key) {
  if (sequence.size() < 2 || static_cast<std::uint8_t>(sequence[0]) != kEsc)
    return;
  std::string built_in;
  // An entry that changes nothing is left out, as FeedEscape searches the list again for each
  // byte.
  if (MatchEscapeSequence(sequence, &built_in) == EscapeMatch::kKey && built_in == key)
    return;
  extras_.push_back({std::string(sequence), std::move(key)});
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_micros,
                      std::vector<std::string>* keys) {
  // Must come before the new bytes: an Esc whose time is up is a key of its own and must not join
  // with a '[' typed later.
  Expire(now_micros, keys);
  for (const char c : bytes)
    FeedByte(static_cast<std::uint8_t>(c), keys);
  // An empty feed does not lengthen the wait of what is held.
  if (!bytes.empty())
    last_byte_micros_ = now_micros;
}

void KeyDecoder::Expire(std::int64_t now_micros, std::vector<std::string>* keys) {
  // A report given back may leave an Esc of its own held, whose time is up as well.
  while (Waiting() && now_micros - last_byte_micros_ > kEscapeWaitMicros)
    Resolve(keys);
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (!Waiting())
    return std::nullopt;
  // Expire asks for strictly more than the wait, so the first moment that satisfies it is one
  // microsecond later.
  return last_byte_micros_ + kEscapeWaitMicros + 1;
}

// Settles what is held when no more bytes came in time. Partial sequences other than those named
// below are dropped without a key.
void KeyDecoder::Resolve(std::vector<std::string>* keys) {
  if (!report_.empty()) {
    if (report_reader_.WholeWithoutMore()) {
      EndReport();
    } else {
      GiveBackReport(keys);
    }
    return;
  }
  if (escape_ == "\x1b") {
    keys->push_back(CharacterKey(kEscapeCode));
  } else if (escape_ == "\x1b\x1b") {
    keys->push_back(CharacterKey(kEscapeCode));
    keys->push_back(CharacterKey(kEscapeCode));
  } else if (escape_ == "\x1bO") {
    // "Esc O" begins the SS3 keys but is also Alt+O; the silence after it decides for Alt+O.
    keys->push_back(*AltKey('O'));
  }
  escape_.clear();
  discarding_ = false;
}

// The order of the tests is the order of precedence, and a byte goes to one reader only. A reader
// that ends on a byte not its own passes that byte to StartByte.
void KeyDecoder::FeedByte(std::uint8_t byte, std::vector<std::string>* keys) {
  if (!report_.empty()) {
    FeedReport(byte, keys);
  } else if (discarding_) {
    // The rest of an overlong sequence goes up to its final byte; a control byte is a key.
    if (byte >= 0x20 && byte < 0x40)
      return;
    discarding_ = false;
    // The final byte belongs to the skipped sequence: the 'A' that ends it must not be typed.
    if (byte >= 0x40 && byte < kDel)
      return;
    StartByte(byte, keys);
  } else if (!escape_.empty()) {
    FeedEscape(byte, keys);
  } else if (utf8_left_ > 0) {
    FeedUtf8(byte, keys);
  } else if (LocalePending()) {
    // Asked before StartByte because in some character sets, such as Shift JIS, the second byte of
    // a character may look like plain ASCII.
    FeedLocale(byte, keys);
  } else {
    StartByte(byte, keys);
  }
}

// True while a longer added sequence could still come of what is held. FeedEscape then keeps the
// bytes even where the built-in forms would drop them.
bool KeyDecoder::PrefixOfExtra() const {
  return std::any_of(extras_.begin(), extras_.end(), [this](const Extra& extra) {
    return extra.sequence.size() > escape_.size() && extra.sequence.starts_with(escape_);
  });
}

void KeyDecoder::FeedEscape(std::uint8_t byte, std::vector<std::string>* keys) {
  escape_.push_back(static_cast<char>(byte));
  for (const Extra& extra : extras_) {
    if (extra.sequence == escape_) {
      keys->push_back(extra.key);
      escape_.clear();
      return;
    }
  }
  if (TerminalReport::Introduces(escape_) && !PrefixOfExtra()) {
    report_ = std::move(escape_);
    // A moved-from string has no certain content, and FeedByte goes by whether this one is empty.
    escape_.clear();
    report_reader_.Start(report_);
    return;
  }
  std::string key;
  switch (MatchEscapeSequence(escape_, &key)) {
    case EscapeMatch::kIncomplete:
      if (escape_.size() > kLongestSequence && !PrefixOfExtra()) {
        escape_.clear();
        discarding_ = true;
      }
      return;
    case EscapeMatch::kKey:
      keys->push_back(std::move(key));
      escape_.clear();
      return;
    case EscapeMatch::kDrop:
      // The bytes may be the start of an added sequence; if it does not come, Resolve clears them
      // when the time is up.
      if (!PrefixOfExtra())
        escape_.clear();
      return;
    case EscapeMatch::kBroken:
      if (PrefixOfExtra())
        return;
      escape_.clear();
      // The byte that broke the sequence still counts: "Esc [ 1" followed by CR gives Enter.
      StartByte(byte, keys);
      return;
  }
}

void KeyDecoder::FeedReport(std::uint8_t byte, std::vector<std::string>* keys) {
  report_.push_back(static_cast<char>(byte));
  // The locale's reader is lent to the report when there is one, and null is passed otherwise.
  switch (report_reader_.Feed(byte, locale_characters_ ? &*locale_characters_ : nullptr)) {
    case TerminalReport::Step::kMore:
      return;
    case TerminalReport::Step::kWhole:
      EndReport();
      return;
    case TerminalReport::Step::kWholeBefore:
      // The report ended before this byte, so the byte is cleared from `report_` with the rest and
      // has to be started separately.
      EndReport();
      StartByte(byte, keys);
      return;
    case TerminalReport::Step::kNotAReport:
      // The byte is already at the end of `report_` and is fed again from there, so it is not
      // started here.
      GiveBackReport(keys);
      return;
  }
}

void KeyDecoder::EndReport() {
  report_.clear();
  // A string fed the locale's reader its text.
  if (locale_characters_)
    locale_characters_->Reset();
}

// Undoes a mistaken report: its introducer is tried as a key, and the bytes after it are fed again
// as ordinary input.
void KeyDecoder::GiveBackReport(std::vector<std::string>* keys) {
  const std::string held = std::move(report_);
  // Read now, because feeding the bytes again below may start the report reader anew.
  const std::size_t introducer = report_reader_.introducer_size();
  // `report_` has to be empty before the bytes are fed again, or FeedByte would send them back to
  // the report.
  EndReport();
  std::string key;
  if (MatchEscapeSequence(std::string_view(held).substr(0, introducer), &key) == EscapeMatch::kKey)
    keys->push_back(std::move(key));
  // They may begin another report, which then goes on with the bytes that come.
  for (const char c : std::string_view(held).substr(introducer))
    FeedByte(static_cast<std::uint8_t>(c), keys);
}

void KeyDecoder::FeedUtf8(std::uint8_t byte, std::vector<std::string>* keys) {
  if (!IsUtf8Continuation(byte)) {  // malformed: what came so far is dropped
    utf8_left_ = 0;
    StartByte(byte, keys);
    return;
  }
  // The value builds up byte by byte: C3 A9 becomes U+00E9, and a key is pushed only when
  // `utf8_left_` reaches 0.
  utf8_value_ = AddUtf8Continuation(utf8_value_, byte);
  if (--utf8_left_ > 0)
    return;
  if (!IsUtf8Character(utf8_value_, utf8_minimum_))
    return;
  PushCharacter(static_cast<char32_t>(utf8_value_), keys);
}

void KeyDecoder::FeedLocale(std::uint8_t byte, std::vector<std::string>* keys) {
  // Taken before Feed, which changes it; the invalid case below needs to know whether an earlier
  // byte was held.
  const bool continuing = locale_characters_->pending();
  // No character set continues a character with a control byte: it is a key of its own.
  if (continuing && IsControl(byte)) {
    locale_characters_->Reset();
    StartByte(byte, keys);
    return;
  }
  char32_t character = 0;
  switch (locale_characters_->Feed(byte, &character)) {
    case LocaleCharacters::Step::kCharacter:
      PushCharacter(character, keys);
      return;
    case LocaleCharacters::Step::kPending:
      return;
    case LocaleCharacters::Step::kInvalid:
      // What came before is dropped; the byte may begin a character of its own.
      if (continuing)
        StartByte(byte, keys);
      // A byte that was invalid on its own is dropped. Starting it again would lead straight back
      // here without end.
      return;
  }
}

// Reads a byte with nothing held before it: it either gives a key at once or sets the state that
// FeedByte looks at for the next byte.
void KeyDecoder::StartByte(std::uint8_t byte, std::vector<std::string>* keys) {
  // Enter (CR, 13) and Ctrl+J (LF, 10) come as they are: the raw modes translate neither.
  switch (byte) {
    case kEsc:
      escape_.assign(1, static_cast<char>(kEsc));
      return;
    case kDel:
    case '\b':
      keys->push_back(CharacterKey(kBackspaceCode));
      return;
    case 0:
      // Sent as code 0 with a scan code, since code 0 alone marks a key without a character code.
      keys->push_back(ExtendedKey(kScanCtrlAt));
      return;
    default:
      break;
  }
  // Other control bytes pass through as their own codes, so Ctrl+A is the character 1. Only bytes
  // from 0x80 on depend on the character set.
  if (byte < 0x80) {
    keys->push_back(std::string(1, static_cast<char>(byte)));
    return;
  }
  if (locale_characters_) {
    FeedLocale(byte, keys);
    return;
  }
  // UTF-8 lead bytes; C0, C1 and F5 to FF never start a character.
  if (const std::optional<Utf8Lead> lead = ReadUtf8Lead(byte);
      lead && lead->continuation_bytes > 0) {
    // A count above 0 sends the following bytes to FeedUtf8. A byte that leads no longer character
    // leaves it at 0 and gives no key.
    utf8_left_ = lead->continuation_bytes;
    utf8_value_ = lead->value;
    utf8_minimum_ = lead->minimum;
  }
}

}  // namespace host
