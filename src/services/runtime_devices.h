#pragma once

#include "services/runtime.h"

namespace services {

// The host and the machine of a runtime, for the services' own files only.
struct RuntimeDevices {
  static host::Host& HostOf(Runtime& rt) { return rt.host_; }
  static machine::Machine& MachineOf(Runtime& rt) { return rt.machine_; }
};

}  // namespace services
