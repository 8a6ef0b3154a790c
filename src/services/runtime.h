#pragma once

#include "host/seam/host.h"
#include "machine/machine.h"
#include "services/files.h"
#include "services/line_index.h"
#include "services/screen.h"
#include "services/shared_variables.h"

namespace services {

// Everything the program's procedures work on: the screen model, the numbered files, the
// shared variables and what the page readers learned of the transcript's lines. The host and the
// emulated machine behind the ports are the services' alone (services/runtime_devices.h): the
// procedures reach them through the services' calls.
class Runtime {
 public:
  Runtime(host::Host& host_in, machine::Machine& machine_in, int start_row = 1,
          int start_column = 1)
      : screen(host_in.display(), start_row, start_column),
        files(host_in.file_system()),
        host_(host_in),
        machine_(machine_in) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Screen screen;
  FileTable files;
  SharedVariables vars;
  LineIndex transcript_lines;

 private:
  friend struct RuntimeDevices;

  host::Host& host_;
  machine::Machine& machine_;
};

}  // namespace services
