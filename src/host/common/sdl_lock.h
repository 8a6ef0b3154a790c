#pragma once

#include <mutex>

namespace host {

// SDL 2 keeps its hints and the counts of its started subsystems without a lock, and the
// audio device and the window each start SDL on a thread of their own: each holds this lock
// while it sets hints and starts or ends a subsystem. Neither may end SDL as a whole while
// the other still uses it.
std::mutex& SdlSetUpMutex();

}  // namespace host
