/*
 * Reads the program's link into a buffer that grows until the path fits.
 */
#include "host/common/program_path.h"

#include <unistd.h>

namespace host {

std::string RunningProgramPath() {
  constexpr std::size_t kFirstGuess = 256;
  std::string path(kFirstGuess, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0)
      return {};
    // readlink cuts a long path silently, so 256 bytes out of 256 mean another try with 512.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace host
