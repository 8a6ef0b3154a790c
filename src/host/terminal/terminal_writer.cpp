#include "host/terminal/terminal_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/seam/write_all.h"

namespace host {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Writes `bytes` without blocking past `deadline`; true when all went out.
bool WriteBefore(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0)
    return false;
  // The open file is most likely shared with the shell that started the program: its
  // flags go back as they were before anyone else can see them.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0)
      break;
    pollfd writable = {fd, POLLOUT, 0};
    poll(&writable, 1, static_cast<int>(left.count()));
  }
  fcntl(fd, F_SETFL, flags);
  return done == bytes.size();
}

}  // namespace

bool TerminalWriter::Write(std::string_view bytes, const Restoring* next) {
  std::lock_guard lock(mutex_);
  if (released_.load())
    return false;
  const bool written = WriteAll(fd_, bytes);
  if (next != nullptr)
    restoring_ = *next;
  return written;
}

void TerminalWriter::SetModes(const termios& modes) {
  std::lock_guard lock(mutex_);
  if (!released_.load())
    tcsetattr(fd_, TCSADRAIN, &modes);
}

void TerminalWriter::SetRestoring(Restoring next) {
  std::lock_guard lock(mutex_);
  restoring_ = std::move(next);
}

bool TerminalWriter::Release(std::chrono::milliseconds wait) {
  if (!mutex_.try_lock_for(wait)) {
    released_.store(true);
    return false;
  }
  std::lock_guard lock(mutex_, std::adopt_lock);
  if (released_.exchange(true))
    return false;
  const bool written = WriteBefore(fd_, restoring_.bytes, SteadyClock::now() + wait);
  // Not TCSADRAIN: a terminal that takes nothing would hold the end up for good.
  if (restoring_.modes)
    tcsetattr(fd_, TCSANOW, &*restoring_.modes);
  return written;
}

}  // namespace host
