/*
 * Loads SDL 2 on the first call; a failure is remembered too.
 */
#include "host/common/sdl_symbols.h"

namespace host {

void* SdlLibraryHandle() {
  static void* const handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

}  // namespace host
