#pragma once

#include <string>

#include "services/runtime.h"

namespace sound {

// Loads a cue clip into ClipBuffer and sets ClipLength: -1 when loaded, 0 when not.
int LoadClip(services::Runtime& rt, const std::string& name);

}  // namespace sound
