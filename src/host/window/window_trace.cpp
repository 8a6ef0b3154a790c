/*
 * Opens the trace file once at construction, appends one line per event, and closes it at
 * destruction.
 */
#include "host/window/window_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/seam/write_all.h"

namespace host {

WindowTrace::WindowTrace() {
  const char* path = std::getenv(kVariable);
  // With no path, or when open fails, fd_ stays negative and Note does nothing.
  if (path != nullptr && *path != '\0')
    fd_ = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

WindowTrace::~WindowTrace() {
  if (fd_ >= 0)
    close(fd_);
}

void WindowTrace::Note(const char* what) {
  if (fd_ < 0)
    return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr long long kNanosPerSecond = 1'000'000'000;
  char line[64];
  // The longest label, "blink", makes at most 27 characters with its number, so length stays
  // within the buffer.
  const int length =
      std::snprintf(line, sizeof line, "%s %lld\n", what,
                    static_cast<long long>(now.tv_sec) * kNanosPerSecond + now.tv_nsec);
  WriteAll(fd_, std::string_view(line, static_cast<std::size_t>(length)));
}

}  // namespace host
