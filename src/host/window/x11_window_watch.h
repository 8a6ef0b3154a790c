#pragma once

#include <SDL.h>

#include "host/window/sdl_video_library.h"

namespace host {

// What SDL's X11 driver leaves out: a window that another client destroys (xdotool
// windowclose, some window managers' "close") is gone at once, and every later request on
// it is refused; Xlib's default answer to a refused request, and to a lost server, ends the
// process with status 1. The watch sees the window's destruction among SDL's system events,
// lets refused requests pass, and ends a process whose display went away as a hang-up. It
// also gives the window's thread the connection to wait on. Nothing happens under any other
// video driver.
class X11WindowWatch {
 public:
  // Before SDL's video starts, so that SDL takes the handlers for Xlib's own, calls them
  // after its own and puts them back when its video ends. `display_lost` is called on the
  // thread that found the connection to the display broken, and must not return.
  static void PrepareXlib(void (*display_lost)());

  // After SDL opened `window`, on the window's thread. The watch must stay where it is
  // while SDL runs: SDL's event filter points to it.
  void Start(const SdlVideoLibrary& sdl, SDL_Window* window);
  // True for SDL's system event that tells of the window's destruction.
  bool Destroyed(const SDL_Event& event) const;
  // The connection to the X server, for a wait of one's own: it is readable when events
  // come. -1 under other drivers.
  int ConnectionFd() const;
  // Events that Xlib has read already (while drawing, say), which the connection no longer
  // shows.
  bool EventsQueued() const;

 private:
  // SDL's event filter: of X11's own events only the window's destruction goes on to the
  // queue. The others (one NoExpose for every frame drawn) would each wake the window's
  // thread for nothing.
  static int KeepDestruction(void* watch, SDL_Event* event);

  bool x11_ = false;
  unsigned long window_ = 0;  // the X window's id
  void* display_ = nullptr;   // Xlib's connection
};

}  // namespace host
