#include "host/terminal/terminal_input.h"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/pc_keys.h"

#undef lines
#undef columns

namespace host {
namespace {

constexpr int kPollForever = -1;
constexpr std::size_t kReadChunk = 256;
constexpr int kMicrosPerMilli = 1000;

struct TerminfoKey {
  std::string capability;
  int scan;
};

// The keys a terminal's description may name, in the order they are taken.
std::vector<TerminfoKey> TerminfoKeys() {
  std::vector<TerminfoKey> keys = {
      {"kcuu1", kScanUp},     {"kcud1", kScanDown},   {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
      {"khome", kScanHome},   {"kend", kScanEnd},     {"kpp", kScanPageUp}, {"knp", kScanPageDown},
      {"kich1", kScanInsert}, {"kdch1", kScanDelete},
  };
  constexpr int kFunctionKeys = 12;
  for (int number = 1; number <= kFunctionKeys; ++number)
    keys.push_back({"kf" + std::to_string(number), FunctionKeyScan(number)});
  return keys;
}

std::int64_t SteadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Signal(int event_fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(event_fd, &one, sizeof one);
}

void Drain(int fd) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
}

}  // namespace

void AddTerminfoKeys(int terminal_fd, KeyDecoder* decoder) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, terminal_fd, &status) != OK) {
    set_curterm(previous);
    return;
  }
  for (const TerminfoKey& entry : TerminfoKeys()) {
    const char* sequence = tigetstr(entry.capability.c_str());
    // (char*)-1 is how tigetstr says the name is no string capability.
    if (sequence == nullptr ||
        sequence == reinterpret_cast<char*>(-1))  // NOLINT(performance-no-int-to-ptr)
      continue;
    decoder->AddSequence(sequence, ExtendedKey(entry.scan));
  }
  TERMINAL* loaded = set_curterm(previous);
  del_curterm(loaded);
}

TerminalInput::TerminalInput(int input_fd, int wake_fd, KeyDecoder decoder, Callbacks callbacks)
    : input_fd_(input_fd),
      wake_fd_(wake_fd),
      callbacks_(std::move(callbacks)),
      decoder_(std::move(decoder)) {}

TerminalInput::~TerminalInput() {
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
  work_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  waiter_wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (work_fd_ < 0 || waiter_wake_fd_ < 0) {
    *error = std::string("cannot create an event descriptor: ") + std::strerror(errno);
    Stop();
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TerminalInput::Stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(stop_write_, &byte, 1);
    thread_.join();
  }
  for (int* fd : {&stop_read_, &stop_write_, &work_fd_, &waiter_wake_fd_}) {
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
  }
}

void TerminalInput::Wake() {
  Signal(waiter_wake_fd_);
}

void TerminalInput::RoomAgain() {
  Signal(work_fd_);
}

bool TerminalInput::HasRoom() const {
  return !callbacks_.room || callbacks_.room();
}

void TerminalInput::Pause() {
  if (paused_)
    return;
  paused_ = true;
  paused_since_micros_ = SteadyMicros();
}

void TerminalInput::Unpause() {
  if (!paused_)
    return;
  paused_ = false;
  paused_micros_ += SteadyMicros() - paused_since_micros_;
}

std::int64_t TerminalInput::DecoderMicros() const {
  return (paused_ ? paused_since_micros_ : SteadyMicros()) - paused_micros_;
}

int TerminalInput::DecoderTimeoutMillis() const {
  const auto deadline = decoder_.Deadline();
  if (!deadline || paused_)
    return kPollForever;
  const std::int64_t wait = *deadline - DecoderMicros();
  return wait <= 0 ? 0 : static_cast<int>((wait + kMicrosPerMilli - 1) / kMicrosPerMilli);
}

TerminalInput::Outcome TerminalInput::TakeInput(short input_events) {
  decoded_.clear();
  Outcome outcome = Outcome::kNothing;
  if ((input_events & POLLIN) != 0) {
    Unpause();
    char buffer[kReadChunk];
    const ssize_t n = read(input_fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), DecoderMicros(),
                    &decoded_);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      outcome = Outcome::kClosed;
    }
  } else if ((input_events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    outcome = Outcome::kClosed;
  } else {
    decoder_.Expire(DecoderMicros(), &decoded_);
  }
  if (outcome == Outcome::kClosed) {
    input_ended_ = true;
    return outcome;
  }
  // Delivered with the mutex held: the next reader's keys must come after these.
  for (std::string& key : decoded_)
    callbacks_.key(std::move(key));
  return decoded_.empty() ? Outcome::kNothing : Outcome::kKeys;
}

bool TerminalInput::TakeOver(const std::function<bool()>& keys_waiting) {
  std::lock_guard lock(mutex_);
  reader_ = Reader::kWaiter;
  waiter_reads_.store(true);
  return keys_waiting && keys_waiting();
}

void TerminalInput::HandBack() {
  bool wanted = false;
  {
    std::lock_guard lock(mutex_);
    reader_ = Reader::kThread;
    waiter_reads_.store(false);
    // A thread that does not watch the terminal would not hear of bytes to come.
    wanted = input_ended_ || decoder_.Deadline().has_value() || !input_watched_;
  }
  // Bytes that came after the last read here may have woken the input thread while it was
  // not its turn; it only hears of bytes that come later. Asked when none are waiting, it
  // stays asleep, and the key on its way to the screen is not held up for it.
  if (!wanted) {
    pollfd input = {input_fd_, POLLIN, 0};
    wanted = poll(&input, 1, 0) != 0;
  }
  if (wanted)
    Signal(work_fd_);
}

TerminalInput::Awaited TerminalInput::AwaitKeys(const std::function<bool()>& keys_waiting) {
  // Asked once this thread reads: keys the input thread delivered just before are seen
  // here, and none can come from it afterwards.
  if (TakeOver(keys_waiting)) {
    HandBack();
    return Awaited::kKeys;
  }
  enum { kInput, kWoken };
  std::array<pollfd, 2> fds = {{
      {input_fd_, POLLIN, 0},
      {waiter_wake_fd_, POLLIN, 0},
  }};
  Awaited result = Awaited::kWoken;
  for (;;) {
    int timeout_ms = kPollForever;
    {
      std::lock_guard lock(mutex_);
      if (input_ended_) {
        result = Awaited::kClosed;
        break;
      }
      timeout_ms = DecoderTimeoutMillis();
    }
    for (pollfd& fd : fds)
      fd.revents = 0;
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno == EINTR)
      continue;
    Outcome outcome = Outcome::kNothing;
    {
      std::lock_guard lock(mutex_);
      if (ready < 0) {
        input_ended_ = true;  // as the input thread takes it: nothing more can be read
        outcome = Outcome::kClosed;
      } else {
        outcome = TakeInput(fds[kInput].revents);
      }
    }
    if (outcome == Outcome::kKeys) {
      result = Awaited::kKeys;
      break;
    }
    if (outcome == Outcome::kClosed) {
      result = Awaited::kClosed;
      break;
    }
    if (fds[kWoken].revents != 0) {
      Drain(waiter_wake_fd_);
      break;
    }
  }
  HandBack();
  return result;
}

void TerminalInput::TakeWaitingInput(bool hung_up) {
  bool took = false;
  for (;;) {
    // A full queue leaves the rest in the terminal. A terminal that is gone is read to its
    // end all the same: the program ends, and what is left there is no more than its buffer.
    if (!hung_up && !HasRoom()) {
      Pause();
      return;
    }
    Unpause();
    // Looked at first: the waiter may have taken the bytes that woke this thread, and a
    // read of the terminal would block.
    pollfd input = {input_fd_, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || input.revents == 0)
      break;
    took = true;
    if (TakeInput(input.revents) == Outcome::kClosed || (input.revents & POLLIN) == 0)
      break;
  }
  if (!took)
    TakeInput(0);  // a lone Esc whose time is up
}

bool TerminalInput::Watch(int epoll_fd, int fd, std::uint32_t events) {
  epoll_event event = {};
  event.events = events;
  event.data.fd = fd;
  return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

void TerminalInput::Run() {
  bool closed_reported = false;
  // The terminal edge-triggered: woken once for each arrival, whoever reads it, so that
  // this thread can sleep through the bytes the waiter reads without being told when its
  // turn comes back.
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0 || !Watch(epoll_fd, input_fd_, EPOLLIN | EPOLLET) ||
      !Watch(epoll_fd, wake_fd_, EPOLLIN) || !Watch(epoll_fd, stop_read_, EPOLLIN) ||
      !Watch(epoll_fd, work_fd_, EPOLLIN)) {
    if (epoll_fd >= 0)
      close(epoll_fd);
    callbacks_.closed();
    return;
  }
  constexpr int kMostEvents = 4;
  std::array<epoll_event, kMostEvents> events;
  for (;;) {
    bool ended = false;
    int timeout_ms = kPollForever;
    // While the waiter reads, its mutex is not to be contended on the way to the echo; the
    // hand-back wakes this thread when it has anything to see to.
    if (!waiter_reads_.load()) {
      std::lock_guard lock(mutex_);
      ended = input_ended_;
      if (reader_ == Reader::kThread && !ended)
        timeout_ms = DecoderTimeoutMillis();
    }
    if (ended && !closed_reported) {
      closed_reported = true;
      callbacks_.closed();
    }
    const int ready = epoll_wait(epoll_fd, events.data(), kMostEvents, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      if (!closed_reported)
        callbacks_.closed();
      break;
    }
    bool stop = false;
    bool hung_up = false;
    for (int n = 0; n < ready; ++n) {
      const epoll_event& event = events[static_cast<std::size_t>(n)];
      const int fd = event.data.fd;
      if (fd == stop_read_) {
        stop = true;
      } else if (fd == input_fd_) {
        // Reported even while the terminal is not watched for input.
        hung_up = (event.events & (EPOLLHUP | EPOLLERR)) != 0;
      } else if (fd == work_fd_) {
        Drain(work_fd_);
      } else if (fd == wake_fd_) {
        Drain(wake_fd_);
        callbacks_.signal();
      }
    }
    if (stop)
      break;
    if (waiter_reads_.load())
      continue;
    std::lock_guard lock(mutex_);
    if (reader_ == Reader::kThread && !input_ended_)
      TakeWaitingInput(hung_up);
    // While the queue is full, bytes that come are no reason to wake up: RoomAgain is.
    if (input_watched_ == paused_) {
      input_watched_ = !paused_;
      epoll_event watch = {};
      watch.events = input_watched_ ? EPOLLIN | EPOLLET : EPOLLET;
      watch.data.fd = input_fd_;
      epoll_ctl(epoll_fd, EPOLL_CTL_MOD, input_fd_, &watch);
    }
  }
  close(epoll_fd);
}

}  // namespace host
