/*
 * Handles viewer keys until one of them yields the next main state.
 */
#pragma once

#include "console/main_state.h"
#include "services/runtime.h"

namespace console {

MainState RunViewer(services::Runtime& rt);

}  // namespace console
