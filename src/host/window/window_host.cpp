/*
 * Runs the program's screen and keyboard through a window, with three threads at work. The
 * program's thread waits in WaitForKey, WaitForMachineTime or HoldLastWords; the window's thread
 * delivers keys and the close through OnKey and OnClosed; a third thread sits in WatchSignals.
 * They meet at mutex_ and event_seen_, while control_fd_ wakes the signal thread. OpenFrontEnd
 * must have succeeded before CloseFrontEnd runs, which uses the window and joins the signal
 * thread.
 */
#include "host/window/window_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/common/machine_time_wait.h"
#include "host/common/utf8.h"
#include "host/seam/write_all.h"
#include "host/window/sdl_video_library.h"
#include "host/window/window_loop.h"

namespace host {
namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// SDL finds a display through these; a driver named outright (the tests' offscreen one)
// needs none.
bool DisplayReachable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("SDL_VIDEODRIVER");
}

}  // namespace

WindowHost::WindowHost(machine::Clock& clock, std::vector<std::string> environment, Options options)
    : HostBase(clock, std::move(environment), window_display_), options_(options) {}

WindowHost::~WindowHost() {
  // The screen model may be gone by now.
  last_words_.Forget();
  window_display_.Forget();
  Restore();
}

bool WindowHost::OpenFrontEnd(std::string* error) {
  if (!DisplayReachable()) {
    *error =
        "--window needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
        "without --window the program runs in the terminal";
    return false;
  }
  sdl_ = LoadSdlVideoLibrary();
  if (sdl_ == nullptr) {
    *error = "--window needs the SDL2 library (libSDL2-2.0.so.0), which is not installed";
    return false;
  }
  std::setlocale(LC_CTYPE, "");  // for the last words on a terminal
  // Made before the window, because OnClosed may write to it as soon as the window's thread runs.
  // It does not block, since WatchSignals reads it after every wake, even one that came from a
  // signal.
  control_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (control_fd_ < 0) {
    *error = std::string("cannot create an eventfd: ") + std::strerror(errno);
    return false;
  }
  window_ = std::make_unique<WindowLoop>(*sdl_);
  WindowLoop::Callbacks callbacks;
  callbacks.key = [this](const std::string& key) { OnKey(key); };
  callbacks.closed = [this] { OnClosed(); };
  std::string reason;
  const WindowLoop::Options window_options{
      .fullscreen = options_.fullscreen,
      .aspect = options_.square_dots ? ScreenAspect::kSquare : ScreenAspect::kFourThree};
  if (!window_->Start(window_options, std::move(callbacks), &reason)) {
    *error = "cannot open the window: " + reason;
    // Start has already joined its thread when it fails, so nothing can still call back or use the
    // descriptor.
    window_.reset();
    close(control_fd_);
    control_fd_ = -1;
    return false;
  }
  window_display_.SetWindow(window_.get());
  // Started last, so that no failure above leaves a thread to be joined.
  signal_thread_ = std::thread([this] { WatchSignals(); });
  return true;
}

void WindowHost::CloseFrontEnd() {
  if (!Terminating())
    HoldLastWords();
  last_words_.Forget();
  // The order matters: first no more frames go to the window, then Stop joins its thread, and only
  // then does StopWatching close control_fd_, which OnClosed writes to.
  window_display_.SetWindow(nullptr);
  window_->Stop();
  StopWatching();
}

void WindowHost::HoldLastWords() {
  const std::string lines = last_words_.UnseenLines(LocaleIsUtf8());
  if (lines.empty())
    return;
  if (isatty(STDOUT_FILENO) != 0)
    WriteAll(STDOUT_FILENO, lines);
  window_display_.PresentLatest();
  std::unique_lock lock(mutex_);
  // Counting arrivals, rather than looking into keys_, keeps keys typed ahead and never read from
  // ending the hold at once.
  const std::uint64_t seen = keys_arrived_;
  event_seen_.wait(lock, [&] { return keys_arrived_ != seen || Terminating(); });
}

void WindowHost::StopWatching() {
  {
    const std::lock_guard lock(mutex_);
    stop_watching_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(control_fd_, &one, sizeof one);
  // The descriptor is closed only after the join, as the thread polls it until then.
  signal_thread_.join();
  close(control_fd_);
  control_fd_ = -1;
}

void WindowHost::Notify() {
  // Taken and let go, the lock makes sure that a waiter between its test and its wait sees
  // what changed before this.
  { const std::lock_guard lock(mutex_); }
  event_seen_.notify_all();
}

void WindowHost::OnKey(const std::string& key) {
  // The key is queued before the lock is taken: a waiter that found keys_ empty under the lock is
  // then already waiting when the notification comes.
  keys_.Push(key);
  {
    const std::lock_guard lock(mutex_);
    ++keys_arrived_;
  }
  event_seen_.notify_all();
}

void WindowHost::OnClosed() {
  // Noted before Notify, so that the threads it wakes find the program ending. The write below
  // wakes the signal thread for the same reason.
  SignalWatch::NoteTermination(SIGHUP);
  Notify();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(control_fd_, &one, sizeof one);
}

void WindowHost::WatchSignals() {
  std::array<pollfd, 2> fds = {{{signals_.wake_fd(), POLLIN, 0}, {control_fd_, POLLIN, 0}}};
  for (;;) {
    // An interrupted poll goes on as a wake does, since a signal may be what interrupted it. Both
    // descriptors are drained whichever one woke it, or the next poll would return at once.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
      return;
    char drain[64];
    while (read(signals_.wake_fd(), drain, sizeof drain) > 0) {
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = read(control_fd_, &count, sizeof count);
    {
      const std::lock_guard lock(mutex_);
      if (stop_watching_)
        return;
    }
    // A stop asked from the shell that started the program (Ctrl+Z there).
    if (SignalWatch::TakeStop())
      raise(SIGSTOP);
    SignalWatch::TakeContinue();
    SignalWatch::TakeResize();
    if (Terminating()) {
      // Waiters are woken first, so that WaitForKey can return kTerminate.
      Notify();
      EndUnlessTheProgramDoes();
    }
  }
}

WaitResult WindowHost::WaitForKey() {
  last_words_.KeyAwaited();
  for (;;) {
    // Tested before the keys, so the end wins over keys still in the queue.
    if (Terminating())
      return WaitResult::kTerminate;
    window_display_.PresentLatest();
    if (!keys_.Empty())
      return WaitResult::kReady;
    std::unique_lock lock(mutex_);
    // A wake only leads back to the tests above, which decide the result.
    event_seen_.wait(lock, [this] { return !keys_.Empty() || Terminating(); });
  }
}

WaitResult WindowHost::WaitForMachineTime(std::uint64_t machine_micros,
                                          std::uint64_t settle_micros) {
  const auto sleep_for = [this](std::uint64_t micros) {
    std::unique_lock lock(mutex_);
    // A key also notifies event_seen_, but the predicate sends the wait back to sleep for the time
    // left; only termination cuts it short.
    event_seen_.wait_for(lock, std::chrono::microseconds(micros), [this] { return Terminating(); });
  };
  return SleepUntilMachineTime(clock_, machine_micros, settle_micros, sleep_for,
                               [this] { return Terminating(); });
}

}  // namespace host
