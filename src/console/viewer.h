#pragma once

#include "console/main_state.h"
#include "console/services/runtime.h"

namespace console {

MainState RunViewer(services::Runtime& rt);

}  // namespace console
