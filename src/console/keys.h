#pragma once

#include <string>

#include "console/services/runtime.h"

namespace console {

std::string ReadKey(services::Runtime& rt);
std::string EnterColour(services::Runtime& rt);

}  // namespace console
