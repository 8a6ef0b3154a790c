#pragma once

#include "host/common/library_symbol.h"

namespace host {

// SDL 2 is loaded at run time, so that the program starts, and types, where it is missing.
// The audio output and the window each take the functions they call from the one handle.
// Null when the library cannot be loaded; it stays loaded for the run, since its threads
// and handlers may outlive a device or a window.
void* SdlLibraryHandle();

}  // namespace host
