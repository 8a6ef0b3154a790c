#include "host/common/sdl_lock.h"

// SDL and the libraries it loads (libpulse for sound, D-Bus for the window's screen saver and
// input methods) keep a few small allocations to the end of the process. The leak checker
// of the sanitizer build looks past them; without the sanitizers nothing calls this. It
// lives here, beside what both users of SDL call, so that it is linked with either.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the sanitizer's name
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\nleak:libpulse\nleak:libdbus-1\n";
}

namespace host {

std::mutex& SdlSetUpMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace host
