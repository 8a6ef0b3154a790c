/*
 * Turns signals into process-wide atomic flags and wakes the reader of a pipe. Install opens the
 * pipe and clears the flags before any handler can run; Uninstall takes the handlers off before it
 * closes the pipe. The termination flag outlives Uninstall, so the exit status can still be formed
 * from it.
 */
#include "host/common/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

std::atomic<int> g_termination{0};
std::atomic<int> g_resize{0};
std::atomic<int> g_continue{0};
std::atomic<int> g_stop{0};
std::atomic<int> g_wake_fd{-1};

bool IgnoredByTheProgram(int signal_number) {
  return signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

void OnSignal(int signal_number) {
  // write may change errno under the code that the signal interrupted.
  const int saved_errno = errno;
  switch (signal_number) {
    case SIGWINCH:
      g_resize.store(1);
      break;
    case SIGCONT:
      g_continue.store(1);
      break;
    case SIGTSTP:
      g_stop.store(1);
      break;
    default: {
      // Stored only over 0: a SIGTERM after a SIGINT leaves SIGINT in place.
      int none = 0;
      g_termination.compare_exchange_strong(none, signal_number);
      break;
    }
  }
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

SignalWatch::~SignalWatch() {
  Uninstall();
}

bool SignalWatch::Install(std::string* error) {
  if (installed_)
    return true;
  int fds[2];
  // Non-blocking, so a full pipe cannot hang the handler; the bytes already waiting wake the
  // reader anyway.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  pipe_read_ = fds[0];
  pipe_write_ = fds[1];
  g_termination.store(0);
  g_resize.store(0);
  g_continue.store(0);
  g_stop.store(0);
  g_wake_fd.store(pipe_write_);

  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    // Saved even for a signal skipped below, since Uninstall puts back all of them.
    sigaction(kWatched[i], nullptr, &saved_[i]);
    // What the starting process chose to ignore (nohup, a job without job control) stays
    // ignored.
    if (saved_[i].sa_handler == SIG_IGN && kWatched[i] != SIGWINCH && kWatched[i] != SIGCONT) {
      continue;
    }
    sigaction(kWatched[i], IgnoredByTheProgram(kWatched[i]) ? &ignore : &action, nullptr);
  }
  installed_ = true;
  return true;
}

void SignalWatch::Uninstall() {
  if (!installed_)
    return;
  for (std::size_t i = 0; i < kWatched.size(); ++i)
    sigaction(kWatched[i], &saved_[i], nullptr);
  // Cleared before the close, so that the handler is not left a descriptor number that may be
  // reused.
  g_wake_fd.store(-1);
  close(pipe_read_);
  close(pipe_write_);
  pipe_read_ = pipe_write_ = -1;
  installed_ = false;
}

int SignalWatch::TerminationSignal() {
  return g_termination.load();
}

// Leaves an earlier signal in place, and writes no byte to the pipe.
void SignalWatch::NoteTermination(int signal_number) {
  int none = 0;
  g_termination.compare_exchange_strong(none, signal_number);
}

bool SignalWatch::TakeResize() {
  // Read and cleared in one step, so a signal in between is not lost; several before one call
  // count as one.
  return g_resize.exchange(0) != 0;
}
bool SignalWatch::TakeContinue() {
  return g_continue.exchange(0) != 0;
}
bool SignalWatch::TakeStop() {
  return g_stop.exchange(0) != 0;
}

}  // namespace host
