/*
 * Ties SDL's X11 driver to Xlib functions looked up at run time. PrepareXlib loads the library,
 * keeps two of its functions in process-wide pointers and installs the error handlers; Start, once
 * SDL has a window, records its X id and connection and sets the event filter. ConnectionFd and
 * EventsQueued then call through those pointers, and until Start succeeds x11_ stays false and
 * they answer -1 and false.
 */
#include "host/window/x11_window_watch.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);

// The library SDL loads for its X11 driver; loaded here first, it is the same one.
constexpr const char* kXlibSoname = "libX11.so.6";
constexpr const char* kX11Driver = "x11";

// Xlib's handlers belong to the whole process, and so do these.
void (*g_display_lost)() = nullptr;
int (*g_connection_number)(Display*) = nullptr;
int (*g_events_queued)(Display*, int) = nullptr;

int PassRefusedRequest(Display*, XErrorEvent*) {
  return 0;
}

// Xlib exits the process if this handler returns, so the return value only satisfies the
// signature.
int DisplayLost(Display*) {
  g_display_lost();
  return 0;
}

// DISPLAY=:0 with SDL_VIDEODRIVER unset gives true; SDL_VIDEODRIVER=wayland gives false, and Xlib
// is not loaded here.
bool X11Likely() {
  const char* display = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return display != nullptr && *display != '\0' &&
         (driver == nullptr || std::strcmp(driver, kX11Driver) == 0);
}

}  // namespace

void X11WindowWatch::PrepareXlib(void (*display_lost)()) {
  static bool prepared = false;
  if (prepared || !X11Likely())
    return;
  // Kept loaded for the run: the handlers live in it.
  void* xlib = dlopen(kXlibSoname, RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr)
    return;
  auto* set_error_handler =
      reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
  auto* set_io_error_handler =
      reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
  g_connection_number = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XConnectionNumber"));
  g_events_queued = reinterpret_cast<int (*)(Display*, int)>(dlsym(xlib, "XEventsQueued"));
  if (set_error_handler == nullptr || set_io_error_handler == nullptr ||
      g_connection_number == nullptr || g_events_queued == nullptr) {
    return;
  }
  // Set before the handlers go in, because DisplayLost calls it without a null check.
  g_display_lost = display_lost;
  set_error_handler(PassRefusedRequest);
  set_io_error_handler(DisplayLost);
  prepared = true;
}

void X11WindowWatch::Start(const SdlVideoLibrary& sdl, SDL_Window* window) {
  const char* driver = sdl.GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, kX11Driver) != 0)
    return;
  SDL_SysWMinfo info{};
  // SDL checks this version to learn which struct layout the caller was built with, so it must be
  // filled in before the query.
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return;
  window_ = info.info.x11.window;
  display_ = info.info.x11.display;
  x11_ = g_connection_number != nullptr;  // Xlib was prepared
  // The filter reads the fields set above, and it is in place before system events, which SDL
  // leaves off by default, are enabled.
  sdl.SetEventFilter(&X11WindowWatch::KeepDestruction, this);
  sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

int X11WindowWatch::ConnectionFd() const {
  return x11_ ? g_connection_number(static_cast<Display*>(display_)) : -1;
}

bool X11WindowWatch::EventsQueued() const {
  // QueuedAlready counts only what Xlib holds in memory, without reading the connection or
  // flushing requests.
  return x11_ && g_events_queued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

int X11WindowWatch::KeepDestruction(void* watch, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT)
    return 1;
  // SDL drops an event when its filter returns 0.
  return static_cast<const X11WindowWatch*>(watch)->Destroyed(*event) ? 1 : 0;
}

bool X11WindowWatch::Destroyed(const SDL_Event& event) const {
  if (!x11_ || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  // XEvent is a union, so the type is tested before the destroyed window's id is read.
  const XEvent& x_event = event.syswm.msg->msg.x11.event;
  return x_event.type == DestroyNotify && x_event.xdestroywindow.window == window_;
}

}  // namespace host
