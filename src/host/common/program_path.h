#pragma once

#include <string>

namespace host {

// The full host path of the running program file, from /proc/self/exe, however long; empty
// when the system does not say.
std::string RunningProgramPath();

}  // namespace host
