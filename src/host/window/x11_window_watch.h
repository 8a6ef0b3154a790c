#pragma once

#include <SDL.h>

#include "host/window/sdl_video_library.h"

namespace host {

// What SDL's X11 driver leaves out: a window that another client destroys (xdotool
// windowclose, some window managers' "close") is gone at once, and every later request on
// it is refused; Xlib's default answer to a refused request, and to a lost server, ends the
// process with status 1. The watch sees the window's destruction among SDL's system events,
// lets refused requests pass, and ends a process whose display went away as a hang-up.
// Nothing happens under any other video driver.
class X11WindowWatch {
 public:
  // Before SDL's video starts, so that SDL takes the handlers for Xlib's own, calls them
  // after its own and puts them back when its video ends. `display_lost` is called on the
  // thread that found the connection to the display broken, and must not return.
  static void PrepareXlib(void (*display_lost)());

  // After SDL opened `window`, on the window's thread.
  void Start(const SdlVideoLibrary& sdl, SDL_Window* window);
  // True for SDL's system event that tells of the window's destruction.
  bool Destroyed(const SDL_Event& event) const;

 private:
  bool x11_ = false;
  unsigned long window_ = 0;  // the X window's id
};

}  // namespace host
