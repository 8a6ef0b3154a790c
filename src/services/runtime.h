#pragma once

#include "services/files.h"
#include "services/screen.h"
#include "services/shared_variables.h"
#include "host/host.h"
#include "machine/machine.h"

namespace services {

// Everything the program's procedures work on: the host, the emulated machine behind the
// ports, the screen model, the numbered files and the shared variables.
struct Runtime {
  Runtime(host::Host& host_in, machine::Machine& machine_in, int start_row = 1,
          int start_column = 1)
      : host(host_in),
        machine(machine_in),
        screen(host_in.display(), start_row, start_column),
        files(host_in.file_system()) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  host::Host& host;
  machine::Machine& machine;
  Screen screen;
  FileTable files;
  SharedVariables vars;
};

}  // namespace services
