#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine {

// The environment as a PC's start-up files would leave it: `entries` (NAME=value, in
// order) as they are, and BLASTER describing `card` when the entries do not set it.
std::vector<std::string> EnvironmentWithBlaster(std::vector<std::string> entries,
                                                const std::optional<CardConfig>& card);

}  // namespace machine
