#pragma once

#include <SDL.h>

#include <cstring>
#include <vector>

#include "host/window/sdl_key_translator.h"

namespace host {

// SDL's keyboard events as a test builds them; only the fields the translator reads.
inline SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, Uint16 mod, SDL_Scancode scancode) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  event.key.keysym.scancode = scancode;
  return event;
}

inline SDL_Event Down(SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                      SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  return KeyEvent(SDL_KEYDOWN, sym, mod, scancode);
}

inline SDL_Event Up(SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  return KeyEvent(SDL_KEYUP, sym, mod, scancode);
}

// A keypad key: SDL names it by its place, whatever Num Lock makes of it.
inline SDL_Event Keypad(SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
  return KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_TO_KEYCODE(scancode), mod, scancode);
}

inline SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// Feeds the events as one batch, then flushes as the event loop does once it is drained.
inline std::vector<PcKey> Translate(const std::vector<SDL_Event>& events) {
  SdlKeyTranslator translator;
  std::vector<PcKey> keys;
  for (const SDL_Event& event : events)
    translator.Feed(event, &keys);
  translator.Flush(&keys);
  return keys;
}

}  // namespace host
