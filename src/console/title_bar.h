#pragma once

#include <string>

#include "console/services/runtime.h"

namespace console {

void DrawTitleBar(services::Runtime& rt, const std::string& status);
void DrawStopBar(services::Runtime& rt, const std::string& status);

}  // namespace console
