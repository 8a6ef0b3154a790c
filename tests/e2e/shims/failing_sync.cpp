// Preloaded into the real program by the end-to-end tests: fsync fails with EIO, as on a
// failing disk, while the file that SCRIBOMATA_TEST_FAILING_SYNC names exists, so that a
// test lets the program start its transcript and then makes the disk fail.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "e2e/shims/failing_sync.h"

namespace {

using SyncCall = int (*)(int);

bool DiskFails() {
  const char* trigger = std::getenv(testing_support::kFailingSyncVariable);
  return trigger != nullptr && access(trigger, F_OK) == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fsync"));
  if (DiskFails()) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}
