#pragma once

#include <string>

#include "console/main_state.h"
#include "services/runtime.h"

namespace console {

// append false: the new form with its first key; true: the append form.
MainState RunTypingLoop(services::Runtime& rt, bool append, const std::string& first_key = {});

}  // namespace console
