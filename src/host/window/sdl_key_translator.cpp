/*
 * Turns SDL key presses, releases and typed text into PC key codes appended to the caller's list.
 * A press either gives its key at once, and then the text SDL sends with it is dropped, or gives
 * nothing and leaves the text to be converted to code page 437. A press with the right Alt alone
 * waits until text, another key event or a flush settles what it meant. That waiting key, the drop
 * flag and the number typed with Alt carry over between events, so events must come in order.
 */
#include "host/window/sdl_key_translator.h"

#include <cctype>

#include "host/common/cp437.h"
#include "host/common/utf8.h"
#include "host/seam/pc_keys.h"

namespace host {
namespace {

constexpr int kNumberBase = 10;
constexpr int kCodeCount = 256;

// The control codes of Ctrl with the keys that are not letters, as a PC gives them.
constexpr std::uint8_t kCtrlLeftBracket = 27;
constexpr std::uint8_t kCtrlBackslash = 28;
constexpr std::uint8_t kCtrlRightBracket = 29;
constexpr std::uint8_t kCtrlCaret = 30;       // Ctrl+6
constexpr std::uint8_t kCtrlUnderscore = 31;  // Ctrl+-

constexpr PcKey Character(std::uint8_t code) {
  return {.code = code, .scan = 0};
}
constexpr PcKey Character(char code) {
  return Character(static_cast<std::uint8_t>(code));
}
constexpr PcKey Extended(int scan) {
  return {.code = 0, .scan = static_cast<std::uint8_t>(scan)};
}

// SDL gives a letter's keycode in lower case whatever Shift says, so one range is enough.
bool IsLetter(SDL_Keycode sym) {
  return sym >= SDLK_a && sym <= SDLK_z;
}

bool IsModifier(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// The keys that give the same whatever the modifiers.
std::optional<PcKey> NamedKey(SDL_Keycode sym, Uint16 mod) {
  switch (sym) {
    case SDLK_RETURN:
      return Character(kEnterCode);
    case SDLK_ESCAPE:
      return Character(kEscapeCode);
    case SDLK_BACKSPACE:
      return Character(kBackspaceCode);
    case SDLK_TAB:
      // Tab is the exception here: Shift turns it into a scan code.
      return (mod & KMOD_SHIFT) != 0 ? Extended(kScanBackTab) : Character(kTabCode);
    case SDLK_UP:
      return Extended(kScanUp);
    case SDLK_DOWN:
      return Extended(kScanDown);
    case SDLK_LEFT:
      return Extended(kScanLeft);
    case SDLK_RIGHT:
      return Extended(kScanRight);
    case SDLK_HOME:
      return Extended(kScanHome);
    case SDLK_END:
      return Extended(kScanEnd);
    case SDLK_PAGEUP:
      return Extended(kScanPageUp);
    case SDLK_PAGEDOWN:
      return Extended(kScanPageDown);
    case SDLK_INSERT:
      return Extended(kScanInsert);
    case SDLK_DELETE:
      return Extended(kScanDelete);
    case SDLK_F11:
      return Extended(kScanF11);
    case SDLK_F12:
      return Extended(kScanF12);
    default:
      break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10)
    return Extended(FunctionKeyScan(1 + (sym - SDLK_F1)));
  return std::nullopt;
}

std::optional<PcKey> CtrlKey(SDL_Keycode sym) {
  // Ctrl+A gives 1, Ctrl+C 3 and Ctrl+Z 26, just below the bracket's 27.
  if (IsLetter(sym))
    return Character(static_cast<std::uint8_t>(sym - SDLK_a + 1));
  switch (sym) {
    case SDLK_LEFTBRACKET:
      return Character(kCtrlLeftBracket);
    case SDLK_BACKSLASH:
      return Character(kCtrlBackslash);
    case SDLK_RIGHTBRACKET:
      return Character(kCtrlRightBracket);
    case SDLK_6:
      return Character(kCtrlCaret);
    case SDLK_MINUS:
      return Character(kCtrlUnderscore);
    // Both stand for Ctrl+@, whose character would be 0. Code 0 marks a scan code in PcKey, so the
    // key goes out as one.
    case SDLK_2:
    case SDLK_SPACE:
      return Extended(kScanCtrlAt);
    default:
      return std::nullopt;
  }
}

std::optional<PcKey> AltKey(SDL_Keycode sym) {
  if (IsLetter(sym))
    return Extended(LetterScan(static_cast<char>(sym)));
  if (sym == SDLK_0)
    return Extended(kScanAlt0);
  // The digits 1 to 9 run on from kScanAlt1, so Alt+3 gives kScanAlt1 + 2; 0 does not fit that run
  // and is tested apart.
  if (sym >= SDLK_1 && sym <= SDLK_9)
    return Extended(kScanAlt1 + (sym - SDLK_1));
  if (sym == SDLK_MINUS)
    return Extended(kScanAltMinus);
  if (sym == SDLK_EQUALS)
    return Extended(kScanAltEquals);
  return std::nullopt;
}

// The digit of a keypad key, whatever Num Lock says (as the PC's Alt entry takes it).
std::optional<int> KeypadDigit(SDL_Scancode scancode) {
  if (scancode == SDL_SCANCODE_KP_0)
    return 0;
  // SDL numbers the keypad's 1 to 9 in a row and puts 0 after 9, hence the separate test for 0.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return scancode - SDL_SCANCODE_KP_1 + 1;
  return std::nullopt;
}

// The keypad without Num Lock: the cursor keys printed on it (5 gives nothing).
std::optional<PcKey> KeypadCursorKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_7:
      return Extended(kScanHome);
    case SDL_SCANCODE_KP_8:
      return Extended(kScanUp);
    case SDL_SCANCODE_KP_9:
      return Extended(kScanPageUp);
    case SDL_SCANCODE_KP_4:
      return Extended(kScanLeft);
    case SDL_SCANCODE_KP_6:
      return Extended(kScanRight);
    case SDL_SCANCODE_KP_1:
      return Extended(kScanEnd);
    case SDL_SCANCODE_KP_2:
      return Extended(kScanDown);
    case SDL_SCANCODE_KP_3:
      return Extended(kScanPageDown);
    case SDL_SCANCODE_KP_0:
      return Extended(kScanInsert);
    case SDL_SCANCODE_KP_PERIOD:
      return Extended(kScanDelete);
    default:
      return std::nullopt;
  }
}

bool IsEnter(const SDL_Keysym& key) {
  return key.sym == SDLK_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
}

bool IsKeypadNumber(SDL_Scancode scancode) {
  return KeypadDigit(scancode).has_value() || scancode == SDL_SCANCODE_KP_PERIOD;
}

// The next character of UTF-8 text, or nothing for a malformed byte (which is skipped).
std::optional<char32_t> NextCharacter(const char** text) {
  // The pointer moves past the lead byte before it is judged, so a caller looping over bad text
  // still gets on. It must not point at the terminator.
  const std::optional<Utf8Lead> lead = ReadUtf8Lead(static_cast<std::uint8_t>(*(*text)++));
  if (!lead)
    return std::nullopt;
  char32_t value = lead->value;
  for (int more = lead->continuation_bytes; more > 0; --more) {
    const auto next = static_cast<std::uint8_t>(**text);
    // The offending byte is left unread: it may begin the next character, or be the terminator,
    // which must not be passed.
    if (!IsUtf8Continuation(next))
      return std::nullopt;
    value = AddUtf8Continuation(value, next);
    ++*text;
  }
  if (!IsUtf8Character(value, lead->minimum))
    return std::nullopt;
  return value;
}

}  // namespace

void SdlKeyTranslator::Feed(const SDL_Event& event, std::vector<PcKey>* keys) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // A key still held back got no text of its own, so it is given first, which keeps the keys
      // in the order they were pressed.
      Flush(keys);
      KeyDown(event.key, keys);
      return;
    case SDL_KEYUP:
      Flush(keys);
      drop_text_ = false;
      KeyUp(event.key.keysym, keys);
      return;
    case SDL_TEXTINPUT:
      Text(event.text.text, keys);
      return;
    default:
      return;
  }
}

void SdlKeyTranslator::Flush(std::vector<PcKey>* keys) {
  if (!held_)
    return;
  // Empty when the right Alt was pressed with a key that has no Alt code; then nothing is given.
  if (held_->key)
    keys->push_back(*held_->key);
  held_.reset();
}

// For keys settled by the press itself; without the flag, text sent for the same press would give
// a second key.
void SdlKeyTranslator::Emit(PcKey key, std::vector<PcKey>* keys) {
  keys->push_back(key);
  drop_text_ = true;
}

// The order of the tests decides which meaning wins: modifiers, Alt+Enter, keypad, named keys,
// Ctrl, then Alt. A plain printable key falls through without a key, as its text event brings the
// character.
void SdlKeyTranslator::KeyDown(const SDL_KeyboardEvent& event, std::vector<PcKey>* keys) {
  const SDL_Keysym& key = event.keysym;
  drop_text_ = false;
  if (IsModifier(key.sym)) {
    // A fresh press of Alt starts a number afresh; Shift and Ctrl leave it alone.
    const Uint16 other_alt = key.sym == SDLK_LALT ? KMOD_RALT : KMOD_LALT;
    // A second Alt pressed while the other is down keeps the number, just as KeyUp waits until
    // both are up.
    if ((key.sym == SDLK_LALT || key.sym == SDLK_RALT) && (key.mod & other_alt) == 0)
      alt_number_.reset();
    return;
  }
  if (IsEnter(key) && (key.mod & KMOD_ALT) != 0) {
    alt_number_.reset();
    if (event.repeat == 0)
      ++full_screen_toggles_;
    return;
  }
  if (KeypadDown(key, keys))
    return;
  // Any other key ends a number being typed with Alt, as the PC's BIOS forgets it.
  alt_number_.reset();
  if (const auto named = NamedKey(key.sym, key.mod)) {
    Emit(*named, keys);
    return;
  }
  // Ctrl is tested before Alt, so Ctrl+Alt+A gives 1 like Ctrl+A.
  if ((key.mod & KMOD_CTRL) != 0) {
    if (const auto ctrl = CtrlKey(key.sym))
      Emit(*ctrl, keys);
    return;
  }
  // The ASCII limit lets the keycode fit the char in HeldAltKey and be compared with the text.
  const bool printable = key.sym >= ' ' && key.sym < 0x7F;
  if ((key.mod & KMOD_ALT) == 0 || !printable)
    return;
  // The left Alt decides even when both are down, so there is no waiting for text.
  if ((key.mod & KMOD_LALT) != 0) {
    // Alt with a key that has no Alt code gives nothing, as in the terminal.
    drop_text_ = true;
    if (const auto alt = AltKey(key.sym))
      keys->push_back(*alt);
    return;
  }
  // Where AltGr+Q types @, the text differs from the base q and Text drops this key for the @. If
  // q comes, or no text at all, Alt+Q is given.
  held_ = HeldAltKey{.base = static_cast<char>(key.sym), .key = AltKey(key.sym)};
}

// True means the key was dealt with here, even if it gave nothing, and KeyDown then stops.
bool SdlKeyTranslator::KeypadDown(const SDL_Keysym& key, std::vector<PcKey>* keys) {
  if (key.scancode == SDL_SCANCODE_KP_ENTER) {
    alt_number_.reset();
    Emit(Character(kEnterCode), keys);
    return true;
  }
  if (!IsKeypadNumber(key.scancode))
    return false;
  const auto digit = KeypadDigit(key.scancode);
  if ((key.mod & KMOD_ALT) != 0 && digit) {
    // Worked out as an int, since 255 x 10 + 9 would not fit the byte. Typing 3, 2, 1 goes 3, 32,
    // 321, and 321 modulo 256 leaves 65, the letter A.
    const int number = alt_number_.value_or(0) * kNumberBase + *digit;
    alt_number_ = static_cast<std::uint8_t>(number % kCodeCount);
    drop_text_ = true;
    return true;
  }
  // Reached without Alt, or with Alt and the point: either ends the number.
  alt_number_.reset();
  if ((key.mod & KMOD_NUM) != 0)
    return true;  // the digit or the point comes as text
  if (const auto cursor = KeypadCursorKey(key.scancode))
    Emit(*cursor, keys);
  // The 5 without Num Lock ends up here with no key.
  return true;
}

void SdlKeyTranslator::KeyUp(const SDL_Keysym& key, std::vector<PcKey>* keys) {
  if (key.sym != SDLK_LALT && key.sym != SDLK_RALT)
    return;
  if ((key.mod & KMOD_ALT) != 0 || !alt_number_)
    return;  // the other Alt is still held
  // The BIOS keeps the number in a byte that reads 0 until a digit comes, so a number
  // that comes to 0 gives no key.
  if (*alt_number_ != 0)
    keys->push_back(Character(*alt_number_));
  alt_number_.reset();
}

void SdlKeyTranslator::Text(const char* utf8, std::vector<PcKey>* keys) {
  if (held_) {
    const char* probe = utf8;
    const auto first = NextCharacter(&probe);
    // Lower-casing lets Shift with the right Alt still match the base; the ASCII test comes first
    // so that tolower gets a value in its range.
    const bool own_character =
        first && *first < 0x80 &&
        static_cast<char>(std::tolower(static_cast<int>(*first))) == held_->base;
    if (own_character) {
      Flush(keys);
      return;
    }
    // Another character means AltGr typed it: the Alt key is forgotten and the loop below converts
    // the text.
    held_.reset();
  } else if (drop_text_) {
    // One text event is dropped for a press; a later one is typed again.
    drop_text_ = false;
    return;
  }
  // One event may carry several characters. Malformed bytes and characters without a code page 437
  // code are passed over.
  while (*utf8 != '\0') {
    if (const auto character = NextCharacter(&utf8)) {
      if (const auto code = Cp437FromUnicode(*character))
        keys->push_back(Character(*code));
    }
  }
}

}  // namespace host
