#pragma once

#include <dlfcn.h>

namespace host {

// SDL 2 is loaded at run time, so that the program starts, and types, where it is missing.
// The audio output and the window each take the functions they call from the one handle.
// Null when the library cannot be loaded; it stays loaded for the run, since its threads
// and handlers may outlive a device or a window.
void* SdlLibraryHandle();

// Sets `*function` to SDL's function `name`; false when the library lacks it.
template <typename Function>
bool ResolveSdl(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

}  // namespace host
