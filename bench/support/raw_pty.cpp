/*
 * Runs a program on a pseudo-terminal and drives it through the non-blocking master descriptor.
 * Start comes first, and RunOn before it if the CPUs matter. Everything read passes through
 * ReadAvailable into output_, and the writing methods call it too, so that a program stuck on its
 * own output can get back to reading input. WaitOutput is the single waiting step on which
 * ReadUntilQuiet, WaitForText and WaitExit are built.
 */
#include "support/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "support/exec_arguments.h"

namespace bench_support {

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kExecFailedStatus = 127;
constexpr Millis kExitPollSlice{5};

int PollMillis(Millis timeout) {
  // poll takes a negative time as "wait for ever", so a deadline already passed by 3 ms must
  // become 0, not -3.
  return static_cast<int>(std::max<Millis::rep>(0, timeout.count()));
}

}  // namespace

RawPty::~RawPty() {
  // Once WaitExit has reaped the child its pid may belong to another process, so it must not be
  // signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_fd_ >= 0)
    close(master_fd_);
}

bool RawPty::Start(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment,
                   const std::string& working_directory, int rows, int columns) {
  // Built before the fork: the child only calls what is safe after it.
  std::vector<std::string> arg_texts = argv;
  std::vector<std::string> env_texts = environment;
  const std::vector<char*> args = testing_support::NullTerminated(arg_texts);
  const std::vector<char*> env = testing_support::NullTerminated(env_texts);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);

  const pid_t pid = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid == 0) {
    // The CPU set survives execve, so the program has it from its first instruction.
    if (cpus_ && sched_setaffinity(0, sizeof *cpus_, &*cpus_) != 0)
      _exit(kExecFailedStatus);
    if (working_directory.empty() || chdir(working_directory.c_str()) == 0)
      execve(args[0], args.data(), env.data());
    // Reached only on failure, since a successful execve does not return. Start has already
    // returned true in the parent by then, so the failure shows as status 127 from WaitExit. _exit
    // skips the exit handlers and stream buffers copied from the parent.
    _exit(kExecFailedStatus);
  }
  if (pid < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    master_fd_ = -1;
    return false;
  }
  pid_ = pid;
  // Programs this process executes later must not inherit the master, or their copy would keep the
  // terminal open after the close here.
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  // ReadAvailable reads until nothing is left; on a blocking descriptor its last read would hang.
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

// Returns when all is taken or on an error other than EAGAIN and EINTR, which drops the rest;
// Offer is the form with a time limit.
void RawPty::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ReadAvailable();
    } else {
      return;
    }
  }
}

std::size_t RawPty::Offer(std::string_view bytes, Millis patience) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const ssize_t n = write(master_fd_, bytes.data() + taken, bytes.size() - taken);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      break;
    ReadAvailable();
    pollfd ready = {master_fd_, POLLOUT, 0};
    // Each wait gets the full patience again: with 50 ms, a terminal that takes something every 40
    // ms keeps the loop going.
    if (poll(&ready, 1, PollMillis(patience)) <= 0 || (ready.revents & POLLOUT) == 0)
      break;
  }
  ReadAvailable();
  return taken;
}

std::size_t RawPty::ReadAvailable() {
  std::size_t total = 0;
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // "Nothing now" and a hang-up both end here; callers tell them apart by poll's flags.
      return total;
    }
  }
}

std::optional<SteadyClock::time_point> RawPty::WaitOutput(Millis timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    pollfd ready = {master_fd_, POLLIN, 0};
    // The remaining time is computed anew each round, so an interrupted poll does not lengthen the
    // wait.
    const int count = poll(
        &ready, 1, PollMillis(std::chrono::duration_cast<Millis>(deadline - SteadyClock::now())));
    // Taken before the read, so that copying the output is not part of the measured time.
    const auto now = SteadyClock::now();
    // Checked before the hang-up, because a program's last output can arrive together with it.
    if (count > 0 && (ready.revents & POLLIN) != 0 && ReadAvailable() > 0)
      return now;
    // A hang-up without data: the program has gone.
    if (count > 0 && (ready.revents & (POLLHUP | POLLERR)) != 0)
      return std::nullopt;
    if (now >= deadline)
      return std::nullopt;
  }
}

std::size_t RawPty::ReadUntilQuiet(Millis quiet, Millis limit) {
  const auto deadline = SteadyClock::now() + limit;
  const std::size_t before = output_.size();
  // The limit is checked only between waits: with quiet 30 ms and limit 100 ms, a wait begun at 99
  // ms can last until about 129 ms.
  while (SteadyClock::now() < deadline) {
    if (!WaitOutput(quiet))
      break;
  }
  return output_.size() - before;
}

bool RawPty::WaitForText(std::string_view text, Millis timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  // Searches everything read since Start, so text that came earlier satisfies it at once.
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
    if (left <= Millis{0} || !WaitOutput(left))
      return output_.find(text) != std::string::npos;
  }
  return true;
}

// The status is handed out once; after the child is reaped, further calls return empty.
std::optional<int> RawPty::WaitExit(Millis timeout) {
  if (pid_ <= 0)
    return std::nullopt;
  const auto deadline = SteadyClock::now() + timeout;
  while (!reaped_) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      reaped_ = true;
      // Takes in what the program wrote just before it ended.
      ReadAvailable();
      return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
    if (SteadyClock::now() >= deadline)
      return std::nullopt;
    // Output must be taken in, or a program that writes on its way out would block; after
    // the hang-up there is none, and the wait is a short sleep instead.
    if (!WaitOutput(kExitPollSlice))
      std::this_thread::sleep_for(Millis{1});
  }
  return std::nullopt;
}

}  // namespace bench_support
