/*
 * Judges an SDL video driver by its name, and words the message for when no display could be used.
 * The values of the environment variables come in as arguments; nothing is read from the
 * environment here.
 */
#include "host/window/video_driver.h"

#include <strings.h>

#include <array>

namespace host {
namespace {

constexpr std::array<std::string_view, 2> kInvisibleDrivers = {"offscreen", "dummy"};
constexpr std::array<std::string_view, 3> kDriversWithWindowImage = {"x11", "offscreen", "dummy"};

bool SameName(std::string_view a, std::string_view b) {
  // The lengths are compared first, since a string_view need not end in a null and strncasecmp
  // alone would accept a mere prefix.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <std::size_t N>
bool OneOf(std::string_view driver, const std::array<std::string_view, N>& names) {
  for (const std::string_view name : names) {
    if (SameName(driver, name))
      return true;
  }
  return false;
}

// SDL reads SDL_VIDEODRIVER as names separated by commas, case aside.
bool Names(const char* requested, std::string_view driver) {
  if (requested == nullptr)
    return false;
  // Tests one name a turn. For "wayland,dummy" and the driver "dummy", the first name fails, eight
  // characters are dropped, and the rest matches. Without a comma, substr takes all that is left.
  // Spaces are not trimmed.
  std::string_view list = requested;
  for (;;) {
    const std::size_t comma = list.find(',');
    if (SameName(list.substr(0, comma), driver))
      return true;
    if (comma == std::string_view::npos)
      return false;
    list.remove_prefix(comma + 1);
  }
}

bool Set(const char* value) {
  // A variable set to nothing counts as not set.
  return value != nullptr && *value != '\0';
}

}  // namespace

bool ShowsNothing(std::string_view driver, const char* requested) {
  return OneOf(driver, kInvisibleDrivers) && !Names(requested, driver);
}

std::string UnusableDisplayReason(const char* display, const char* wayland_display,
                                  std::string_view driver) {
  std::string reason;
  if (Set(display)) {
    reason = std::string("the X display '") + display +
             "' (DISPLAY) cannot be opened: no X server answers there, or it refuses this user";
  }
  if (Set(wayland_display)) {
    // With both variables set, both reasons are given, joined by a semicolon.
    if (!reason.empty())
      reason += "; ";
    reason += std::string("the Wayland display '") + wayland_display +
              "' (WAYLAND_DISPLAY) cannot be reached: no compositor answers there";
  }
  if (reason.empty())
    reason = "no display can be used";
  return reason + " (SDL found only its " + std::string(driver) + " driver, which shows nothing)";
}

bool HasWindowImage(std::string_view driver) {
  return OneOf(driver, kDriversWithWindowImage);
}

}  // namespace host
