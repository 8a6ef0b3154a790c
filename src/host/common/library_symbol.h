#pragma once

#include <dlfcn.h>

namespace host {

// Sets `*function` to the function `name` of a library loaded at run time (SDL, libpulse);
// false when the library lacks it.
template <typename Function>
bool ResolveSymbol(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

}  // namespace host
