/*
 * Waits for terminal input on a separate thread and turns it into callbacks, which all run on that
 * thread. Keys from the terminal's description are added to a decoder first, and the decoder is
 * then moved into TerminalInput, where the thread uses it. The loop sleeps in poll on the input,
 * the wake descriptor and a stop pipe, no longer than the decoder's deadline allows. Stop writes
 * to that pipe, joins the thread and only then closes the pipe.
 */
#include "host/terminal_input.h"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#undef lines
#undef columns

namespace host {
namespace {

constexpr int kPollForever = -1;
constexpr std::size_t kReadChunk = 256;
constexpr int kMicrosPerMilli = 1000;

struct TerminfoKey {
  const char* capability;
  std::string key;
};

// Two bytes, a NUL and the scan code: F1 is 0 and 59. The key must stay a std::string, as a C
// string would end at the NUL.
std::string Extended(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

std::int64_t SteadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void AddTerminfoKeys(int terminal_fd, KeyDecoder* decoder) {
  const std::array<TerminfoKey, 22> keys = {{
      {"kcuu1", Extended(72)}, {"kcud1", Extended(80)}, {"kcub1", Extended(75)},
      {"kcuf1", Extended(77)}, {"khome", Extended(71)}, {"kend", Extended(79)},
      {"kpp", Extended(73)},   {"knp", Extended(81)},   {"kich1", Extended(82)},
      {"kdch1", Extended(83)}, {"kf1", Extended(59)},   {"kf2", Extended(60)},
      {"kf3", Extended(61)},   {"kf4", Extended(62)},   {"kf5", Extended(63)},
      {"kf6", Extended(64)},   {"kf7", Extended(65)},   {"kf8", Extended(66)},
      {"kf9", Extended(67)},   {"kf10", Extended(68)},  {"kf11", Extended(133)},
      {"kf12", Extended(134)},
  }};
  int status = 0;
  // setupterm replaces curses' current terminal, so the one in use is kept and put back on both
  // ways out.
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, terminal_fd, &status) != OK) {
    set_curterm(previous);
    return;
  }
  for (const TerminfoKey& entry : keys) {
    const char* sequence = tigetstr(entry.capability);
    // tigetstr gives null for a capability the terminal lacks and -1 for a name that is not a
    // string capability.
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1))
      continue;
    decoder->AddSequence(sequence, entry.key);
  }
  // The loaded description is switched out before it is freed, so cur_term never points at freed
  // memory.
  TERMINAL* loaded = set_curterm(previous);
  del_curterm(loaded);
}

TerminalInput::TerminalInput(int input_fd, int wake_fd, KeyDecoder decoder, Callbacks callbacks)
    : input_fd_(input_fd),
      wake_fd_(wake_fd),
      decoder_(std::move(decoder)),
      callbacks_(std::move(callbacks)) {}

TerminalInput::~TerminalInput() {
  // Destroying a std::thread that is still joinable would end the program.
  Stop();
}

bool TerminalInput::Start(std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  stop_read_ = fds[0];
  stop_write_ = fds[1];
  thread_ = std::thread([this] { Run(); });
  return true;
}

// A second call, or one without Start, does nothing. It must not be called from a callback: the
// thread would be joining itself.
void TerminalInput::Stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(stop_write_, &byte, 1);
    thread_.join();
  }
  if (stop_read_ >= 0) {
    close(stop_read_);
    close(stop_write_);
    stop_read_ = stop_write_ = -1;
  }
}

void TerminalInput::Deliver(const std::vector<std::string>& keys) {
  for (const std::string& key : keys)
    callbacks_.key(key);
}

void TerminalInput::Run() {
  enum { kInput, kWake, kStop };
  std::array<pollfd, 3> fds = {{
      {input_fd_, POLLIN, 0},
      {wake_fd_, POLLIN, 0},
      {stop_read_, POLLIN, 0},
  }};
  std::vector<std::string> keys;
  for (;;) {
    int timeout_ms = kPollForever;
    if (const auto deadline = decoder_.Deadline()) {
      const std::int64_t wait = *deadline - SteadyMicros();
      // Rounded up, so 1500 microseconds wait 2 ms. Rounded down, poll would return before the
      // deadline and the loop would turn without anything to expire.
      timeout_ms = wait <= 0 ? 0 : static_cast<int>((wait + kMicrosPerMilli - 1) / kMicrosPerMilli);
    }
    for (pollfd& fd : fds)
      fd.revents = 0;
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      callbacks_.closed();
      return;
    }
    keys.clear();
    if (ready == 0) {
      decoder_.Expire(SteadyMicros(), &keys);
      Deliver(keys);
      continue;
    }
    // Looked at before the other descriptors, so that waiting input does not delay the end.
    if (fds[kStop].revents != 0)
      return;
    if (fds[kWake].revents != 0) {
      char drain[64];
      // Empties the pipe, so several signals may give one callback. The descriptor must be
      // non-blocking, or the last read would hang.
      while (read(wake_fd_, drain, sizeof drain) > 0) {
      }
      callbacks_.signal();
    }
    // Input goes before a hangup: bytes that arrived before the terminal went away are still
    // decoded.
    if ((fds[kInput].revents & POLLIN) != 0) {
      char buffer[kReadChunk];
      const ssize_t n = read(input_fd_, buffer, sizeof buffer);
      if (n > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), SteadyMicros(), &keys);
        Deliver(keys);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      // poll passes over negative descriptors; the loop lives on for signals and Stop.
      fds[kInput].fd = -1;  // end of input: stop watching it, or poll would spin
      callbacks_.closed();
    } else if ((fds[kInput].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      fds[kInput].fd = -1;
      callbacks_.closed();
    }
  }
}

}  // namespace host
