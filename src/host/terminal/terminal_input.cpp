/*
 * Turns the bytes a terminal sends into keys, read by whichever of two threads wakes first: the
 * input thread in Run or a thread blocked in AwaitKeys. Each waits on its own epoll set, which
 * holds the terminal and an eventfd as its bell, and both then feed the one decoder through Take.
 * mutex_ guards the decoder, the counters and the flags they share, and is let go while either
 * sleeps. When the room callback reports a full queue, the input thread stops reading and the
 * decoder's clock stands still until there is room again.
 */
#include "host/terminal/terminal_input.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/seam/pc_keys.h"

namespace host {
namespace {

constexpr int kPollForever = -1;
constexpr std::size_t kReadChunk = 256;
constexpr int kMicrosPerMilli = 1000;
// More than the three descriptors the input thread's set can hold: terminal, bell and signal pipe.
constexpr int kMostEvents = 4;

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

// The descriptor is stored as the event's data, by which the wait loops tell their sources apart.
bool Watch(int epoll_fd, int fd, std::uint32_t events) {
  epoll_event event = {};
  event.events = events;
  event.data.fd = fd;
  return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

std::string Failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::int64_t SteadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The result can be ignored: a full eventfd counter refuses the write but is readable already, so
// the sleeper wakes all the same.
void Ring(int event_fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(event_fd, &one, sizeof one);
}

// The descriptor must be non-blocking, since the loop ends only when a read finds nothing or
// fails.
void Drain(int fd) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
}

}  // namespace

void AddTerminfoKeys(const TerminalCaps& caps, KeyDecoder* decoder) {
  for (const TerminfoKey& entry : TerminfoKeys()) {
    if (const auto sequence = caps.keys.find(entry.capability); sequence != caps.keys.end())
      decoder->AddSequence(sequence->second, ExtendedKey(entry.scan));
  }
}

TerminalInput::TerminalInput(int input_fd, int wake_fd, KeyDecoder decoder, Callbacks callbacks)
    : input_fd_(input_fd),
      wake_fd_(wake_fd),
      callbacks_(std::move(callbacks)),
      decoder_(std::move(decoder)) {
  // Attached before the input thread's set, so that the kernel offers the waiter each
  // arrival first.
  waiter_epoll_ = epoll_create1(EPOLL_CLOEXEC);
  waiter_bell_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A constructor cannot return the failure, so it is kept for Start to report.
  if (waiter_epoll_ < 0 || waiter_bell_ < 0) {
    setup_error_ = Failure("cannot create the waiter's descriptors");
  } else if (!Watch(waiter_epoll_, input_fd_, EPOLLIN | EPOLLEXCLUSIVE) ||
             !Watch(waiter_epoll_, waiter_bell_, EPOLLIN)) {
    setup_error_ = Failure("cannot watch the terminal");
  }
}

TerminalInput::~TerminalInput() {
  Stop();
  for (const int fd : {waiter_epoll_, waiter_bell_}) {
    if (fd >= 0)
      close(fd);
  }
}

bool TerminalInput::Start(std::string* error) {
  if (!setup_error_.empty()) {
    *error = setup_error_;
    return false;
  }
  thread_epoll_ = epoll_create1(EPOLL_CLOEXEC);
  thread_bell_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (thread_epoll_ < 0 || thread_bell_ < 0) {
    *error = Failure("cannot create the input thread's descriptors");
  } else if (!Watch(thread_epoll_, wake_fd_, EPOLLIN) ||
             !Watch(thread_epoll_, thread_bell_, EPOLLIN)) {
    *error = Failure("cannot watch the signal pipe");
  } else {
    // No lock is needed yet, as the thread does not exist. Listen leaves listening_ at kNone when
    // the terminal cannot be watched, which is how the failure shows.
    Listen(Listening::kInput);
    if (listening_ == Listening::kInput) {
      thread_ = std::thread([this] { Run(); });
      return true;
    }
    *error = Failure("cannot watch the terminal");
  }
  // Also closes what a half-done start has opened; descriptors still at -1 are passed over.
  Stop();
  return false;
}

// The thread is joined before its descriptors are closed, because Run uses them to its last pass.
// A second call finds nothing to join or close.
void TerminalInput::Stop() {
  if (thread_.joinable()) {
    {
      // Released again before the join: Run needs the mutex to see stopping_.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    Ring(thread_bell_);
    thread_.join();
  }
  for (int* fd : {&thread_epoll_, &thread_bell_}) {
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
  }
  listening_ = Listening::kNone;
}

void TerminalInput::Wake() {
  // Set before the bell rings, so that the woken waiter finds it. With nobody waiting it stays set
  // and ends the next wait.
  wake_asked_.store(true);
  Ring(waiter_bell_);
}

// The rung thread asks for room again in TakeForThread, unpauses, and on its next pass listens for
// input; bytes left in the terminal are then reported at once.
void TerminalInput::RoomAgain() {
  RingThread();
}

void TerminalInput::RingThread() {
  if (thread_bell_ >= 0)
    Ring(thread_bell_);
}

bool TerminalInput::HasRoom() const {
  return !callbacks_.room || callbacks_.room();
}

std::int64_t TerminalInput::NowMicros() const {
  return callbacks_.now_micros ? callbacks_.now_micros() : SteadyMicros();
}

void TerminalInput::Pause() {
  if (paused_)
    return;
  paused_ = true;
  paused_since_micros_ = NowMicros();
}

void TerminalInput::Unpause() {
  if (!paused_)
    return;
  paused_ = false;
  paused_micros_ += NowMicros() - paused_since_micros_;
}

// Time as the decoder sees it, without the pauses, so a held-back byte does not expire while its
// successors sit unread. Paused at 5000 and resumed at 9000, paused_micros_ grows by 4000 and the
// decoder's clock goes on from 5000.
std::int64_t TerminalInput::DecoderMicros() const {
  return (paused_ ? paused_since_micros_ : NowMicros()) - paused_micros_;
}

int TerminalInput::DecoderTimeoutMillis() const {
  const auto deadline = decoder_.Deadline();
  if (!deadline || paused_)
    return kPollForever;
  const std::int64_t wait = *deadline - DecoderMicros();
  // Rounded up: 1500 microseconds wait 2 ms. Rounding down would turn the last part of a
  // millisecond into a timeout of 0 and spin until the deadline.
  return wait <= 0 ? 0 : static_cast<int>((wait + kMicrosPerMilli - 1) / kMicrosPerMilli);
}

// Call with mutex_ held. Without `read` it only lets the decoder give up waiting for more bytes.
// True when keys were delivered.
bool TerminalInput::Take(bool read) {
  decoded_.clear();
  if (read) {
    char buffer[kReadChunk];
    const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
    ++reads_;
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), DecoderMicros(),
                    &decoded_);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of file or a real error; an interrupted or empty read is simply tried again after a
      // later wait.
      input_ended_ = true;
      return false;
    }
  } else {
    decoder_.Expire(DecoderMicros(), &decoded_);
  }
  if (decoded_.empty())
    return false;
  // Counts batches, not keys: waiters only compare it with an earlier value.
  ++delivered_;
  // Delivered with the mutex held: the keys the other thread reads next come after these.
  for (std::string& key : decoded_)
    callbacks_.key(std::move(key));
  return true;
}

TerminalInput::Awaited TerminalInput::AwaitKeys(const std::function<bool()>& keys_waiting) {
  std::uint64_t delivered_before = 0;
  {
    std::lock_guard lock(mutex_);
    // Asked with the mutex held: whatever the input thread delivers later moves delivered_.
    if (keys_waiting && keys_waiting())
      return Awaited::kKeys;
    delivered_before = delivered_;
    awaiting_ = true;
    // The queue that was full has room again, and the thread may not have heard yet.
    if (paused_ && HasRoom()) {
      Unpause();
      RingThread();
    }
  }
  std::array<epoll_event, 2> events;
  Awaited result = Awaited::kWoken;
  bool thread_needed = false;
  for (;;) {
    int timeout_ms = kPollForever;
    std::uint64_t reads_seen = 0;
    {
      std::lock_guard lock(mutex_);
      const bool keys = delivered_ != delivered_before;
      // The wake flag is cleared only when neither the end nor keys decide the result; otherwise
      // it is left for the next call.
      if (input_ended_ || keys || wake_asked_.exchange(false)) {
        result = input_ended_ ? Awaited::kClosed : keys ? Awaited::kKeys : Awaited::kWoken;
        awaiting_ = false;
        // A byte held back, or the end, is the thread's to see to now; asleep without a
        // time limit, it would not know.
        thread_needed = input_ended_ || decoder_.Deadline().has_value();
        break;
      }
      timeout_ms = DecoderTimeoutMillis();
      reads_seen = reads_;
    }
    const int ready = epoll_wait(waiter_epoll_, events.data(), events.size(), timeout_ms);
    if (ready < 0 && errno == EINTR)
      continue;
    bool readable = false;
    for (int n = 0; n < ready; ++n) {
      if (events[static_cast<std::size_t>(n)].data.fd == input_fd_) {
        readable = true;
      } else {
        Drain(waiter_bell_);
      }
    }
    std::lock_guard lock(mutex_);
    if (ready < 0) {
      input_ended_ = true;  // as the input thread takes it: nothing more can be read
    } else {
      // If the other thread has read since reads_seen was noted, the bytes reported may be gone
      // and a read could block with the mutex held. With reads_seen 7 and reads_ now 8, only the
      // expiry is checked.
      Take(readable && reads_ == reads_seen);
    }
  }
  if (thread_needed)
    RingThread();
  return result;
}

void TerminalInput::Listen(Listening wanted) {
  if (wanted == listening_)
    return;
  if (listening_ != Listening::kNone)
    epoll_ctl(thread_epoll_, EPOLL_CTL_DEL, input_fd_, nullptr);
  listening_ = Listening::kNone;
  // An exclusive entry cannot be modified, only replaced. Hang-ups alone: while the queue
  // is full, bytes that come are no reason to wake up, RoomAgain is.
  const std::uint32_t events =
      wanted == Listening::kInput ? EPOLLIN | EPOLLEXCLUSIVE : std::uint32_t{EPOLLET};
  // epoll reports hang-ups and errors unasked, so EPOLLET alone is enough to hear of them.
  if (wanted != Listening::kNone && Watch(thread_epoll_, input_fd_, events))
    listening_ = wanted;
}

// Call with mutex_ held. True when keys were delivered, which Run passes on to a waiter.
bool TerminalInput::TakeForThread(bool readable, bool hung_up, std::uint64_t reads_seen) {
  // A full queue leaves the rest in the terminal. A terminal that is gone is read to its
  // end all the same: the program ends, and what is left there is no more than its buffer.
  if (!hung_up && !HasRoom()) {
    Pause();
    return false;
  }
  Unpause();
  if (!hung_up)
    return Take(readable && reads_ == reads_seen);
  bool delivered = false;
  while (!input_ended_)
    delivered = Take(true) || delivered;  // after a hang-up no read blocks
  return delivered;
}

// Each pass sets the timeout and what to listen for under the mutex, sleeps without it, and takes
// it again to read. The closed and signal callbacks run unlocked, so they do not hold up
// AwaitKeys; the key callback runs locked.
void TerminalInput::Run() {
  bool closed_reported = false;
  std::array<epoll_event, kMostEvents> events;
  for (;;) {
    bool ended = false;
    int timeout_ms = kPollForever;
    std::uint64_t reads_seen = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        break;
      ended = input_ended_;
      if (!ended)
        timeout_ms = DecoderTimeoutMillis();
      reads_seen = reads_;
      // After the end the terminal is dropped from the set, since it would stay ready and keep the
      // loop spinning. The thread itself goes on serving signals until Stop.
      Listen(ended ? Listening::kNone : paused_ ? Listening::kHangUps : Listening::kInput);
    }
    if (ended && !closed_reported) {
      closed_reported = true;
      callbacks_.closed();
    }
    const int ready = epoll_wait(thread_epoll_, events.data(), kMostEvents, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      if (!closed_reported)
        callbacks_.closed();
      break;
    }
    bool readable = false;
    bool hung_up = false;
    for (int n = 0; n < ready; ++n) {
      const epoll_event& event = events[static_cast<std::size_t>(n)];
      if (event.data.fd == input_fd_) {
        readable = true;
        hung_up = (event.events & (EPOLLHUP | EPOLLERR)) != 0;
      } else if (event.data.fd == thread_bell_) {
        Drain(thread_bell_);
      } else {
        // Emptied before the callback, so that a signal arriving during it wakes the loop again.
        // Several that came together make one call.
        Drain(wake_fd_);
        callbacks_.signal();
      }
    }
    bool tell_waiter = false;
    {
      std::lock_guard lock(mutex_);
      if (!input_ended_ && !stopping_)
        tell_waiter = TakeForThread(readable, hung_up, reads_seen) && awaiting_;
    }
    // Rung after the mutex is released, so the waiter does not wake only to block on it.
    if (tell_waiter)
      Ring(waiter_bell_);
  }
}

}  // namespace host
