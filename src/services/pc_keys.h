#pragma once

#include "host/seam/pc_keys.h"

namespace services {

// The keys' codes as the queue carries them (PollKey); the program names them from here.
using namespace host::pc_keys;

}  // namespace services
