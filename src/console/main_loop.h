/*
 * Declares the console's endless state loop, which never returns normally.
 */
#pragma once

#include "console/main_state.h"
#include "services/runtime.h"

namespace console {

[[noreturn]] void RunMainLoop(services::Runtime& rt);

}  // namespace console
