#pragma once

#include <string>
#include <string_view>

namespace host {

// SDL's offscreen and dummy drivers show nothing. SDL falls back to the offscreen one when
// no display can be used (no server, a refused authorisation, a dead Wayland socket): a
// window there would run unseen. True for such a driver unless `requested` (the value of
// SDL_VIDEODRIVER, a comma-separated list of names, or null) names it.
bool ShowsNothing(std::string_view driver, const char* requested);

// Why no display could be used, told from the variables that name the displays (null when
// not set); `driver` is the one SDL fell back to.
std::string UnusableDisplayReason(const char* display, const char* wayland_display,
                                  std::string_view driver);

// True where SDL gives the window an image of its own to draw into (X11's shared memory),
// so that drawing needs no renderer and no GPU context. Elsewhere (Wayland) SDL shows the
// window's surface through a texture of one of its renderers, which must be asked for
// before the window's surface first is.
bool HasWindowImage(std::string_view driver);

}  // namespace host
