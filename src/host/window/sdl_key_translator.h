#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace host {

// One key as a PC's keyboard BIOS gives it: a character code, or code 0 and a scan code.
struct PcKey {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;  // only for code 0
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// Turns SDL's keyboard events into PC keys, by the same table as the terminal's keys:
// typed text through code page 437, Enter, Tab, Backspace, Esc and Ctrl with a letter as
// their control codes, the keys without a character and Alt with a letter or digit as
// code 0 and the scan code. Alt held while digits are typed on the numeric keypad gives
// the character of that number (modulo 256) when Alt is let go, as on a PC. Alt+Enter is
// no key: it asks for full screen, or back, as the PC emulators have it.
//
// Pure: the caller feeds every event in order and calls Flush once the events waiting
// are drained, which gives a key held back to see the text SDL sends with it.
class SdlKeyTranslator {
 public:
  void Feed(const SDL_Event& event, std::vector<PcKey>* keys);
  void Flush(std::vector<PcKey>* keys);
  // How often Alt+Enter was pressed since the last call (a key held down counts once).
  int TakeFullScreenToggles() { return std::exchange(full_screen_toggles_, 0); }

 private:
  // A key pressed with the right Alt only: on many layouts that is AltGr, which types a
  // character. The text that follows tells: the key's own character means Alt.
  struct HeldAltKey {
    char base = 0;
    std::optional<PcKey> key;
  };

  void KeyDown(const SDL_KeyboardEvent& event, std::vector<PcKey>* keys);
  void KeyUp(const SDL_Keysym& key, std::vector<PcKey>* keys);
  bool KeypadDown(const SDL_Keysym& key, std::vector<PcKey>* keys);
  void Text(const char* utf8, std::vector<PcKey>* keys);
  void Emit(PcKey key, std::vector<PcKey>* keys);

  std::optional<HeldAltKey> held_;
  bool drop_text_ = false;  // the key pressed last gave a key already; its text is not one
  std::optional<std::uint8_t> alt_number_;
  int full_screen_toggles_ = 0;
};

}  // namespace host
