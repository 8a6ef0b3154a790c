#include "host/window/window_loop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "host/common/process_end.h"
#include "host/seam/exit_status.h"
#include "host/seam/pc_keys.h"
#include "host/window/blink_clock.h"
#include "host/window/sdl_key_translator.h"
#include "host/window/sdl_screen.h"
#include "host/window/vga_font_8x16.h"
#include "host/window/vga_text_renderer.h"
#include "host/window/window_icon.h"
#include "host/window/window_trace.h"

namespace host {
namespace {

constexpr int kWaitForever = -1;
constexpr const char* kThreadName = "window";

// Xlib ends the process when its display goes away, whatever its handler does; the end is
// the one a hang-up brings. Every write of a file has reached the system already.
[[noreturn]] void DisplayLost() {
  EndProcessNow(StatusCode(ExitStatus::kWindowClosed));
}

std::string KeyText(const PcKey& key) {
  // Code 0 marks a key without a character, which is told by its scan code instead.
  if (key.code != 0)
    return std::string(1, static_cast<char>(key.code));
  return ExtendedKey(key.scan);
}

// Milliseconds until `when`, rounded up so that the wait never ends just before it.
int MillisUntil(BlinkClock::Clock::time_point when, BlinkClock::Clock::time_point now) {
  if (when <= now)
    return 0;
  // A wait of 0.3 ms becomes 1 ms; cut down to 0, it would make the loop spin until the moment
  // came.
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(when - now);
  return static_cast<int>(millis.count());
}

bool ShowsAgain(const SDL_WindowEvent& event) {
  // After these the window may lack its picture although no cell has changed, so Run invalidates
  // the screen.
  switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

}  // namespace

WindowLoop::~WindowLoop() {
  Stop();
}

bool WindowLoop::Start(const Options& options, Callbacks callbacks, std::string* error) {
  callbacks_ = std::move(callbacks);
  std::promise<bool> opened;
  std::future<bool> result = opened.get_future();
  std::string reason;
  // The promise and the reason live in this call's frame, so Run writes the reason before it sets
  // the promise and uses neither afterwards.
  thread_ = std::thread([this, options, &opened, &reason] { Run(options, &opened, &reason); });
  if (result.get())
    return true;
  thread_.join();
  *error = reason;
  return false;
}

void WindowLoop::Stop() {
  // There is nothing to join when Start never ran or failed, or when Stop has run already; the
  // destructor counts on this.
  if (!thread_.joinable())
    return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  thread_.join();
  // Only now: a wake may still have been on its way.
  if (wake_fd_ >= 0) {
    close(wake_fd_);
    wake_fd_ = -1;
  }
}

void WindowLoop::Show(FrameView& frame) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    if (!pending_.Take(frame))
      return;
    // One wake serves several frames: while one is still waiting, the thread has been woken
    // already and will take the newest.
    wake = !frame_waiting_;
    frame_waiting_ = true;
  }
  if (wake)
    Wake();
}

void WindowLoop::Flash() {
  {
    const std::lock_guard lock(mutex_);
    flash_waiting_ = true;
  }
  Wake();
}

void WindowLoop::Wake() {
  // Read without the lock: the descriptor is set before Start returns and closed only after the
  // thread is joined.
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_fd_, &one, sizeof one);
    return;
  }
  SDL_Event event{};
  event.type = wake_event_;
  sdl_.PushEvent(&event);
}

bool WindowLoop::Await(const SdlScreen& screen, int timeout_ms) {
  const int x_fd = screen.EventFd();
  // SDL does the waiting when either descriptor is lacking. With a null event it leaves what it
  // finds in the queue, where Run picks it up.
  if (x_fd < 0 || wake_fd_ < 0)
    return sdl_.WaitEventTimeout(nullptr, timeout_ms) != 0;
  // Events already read off the connection no longer make x_fd readable, and poll would sleep on
  // them.
  if (screen.EventsQueued() || sdl_.HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE)
    return true;
  std::array<pollfd, 2> fds = {{{x_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), timeout_ms) <= 0)
    return false;
  if ((fds[1].revents & POLLIN) != 0) {
    // One read takes the sum of all wakes and sets it to zero, so several wakes cost one turn.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = read(wake_fd_, &count, sizeof count);
  }
  // Any bit counts, not POLLIN alone, so that a hang-up or an error also sends the loop to SDL.
  return fds[0].revents != 0;
}

void WindowLoop::Run(const Options& options, std::promise<bool>* opened, std::string* error) {
  // So that top -H and the benchmark can tell it from the others.
  pthread_setname_np(pthread_self(), kThreadName);
  const std::vector<std::uint32_t> icon = DrawIcon(kVgaFont8x16);
  SdlScreen::Options screen_options;
  screen_options.fullscreen = options.fullscreen;
  screen_options.aspect = options.aspect;
  screen_options.icon = icon.data();
  screen_options.icon_size = kIconSize;
  screen_options.display_lost = DisplayLost;
  std::unique_ptr<SdlScreen> screen = SdlScreen::Open(sdl_, screen_options, error);
  if (screen == nullptr) {
    opened->set_value(false);
    return;
  }
  wake_event_ = sdl_.RegisterEvents(1);
  if (wake_event_ == static_cast<Uint32>(-1)) {
    *error = "SDL has no event number left";
    screen.reset();
    opened->set_value(false);
    return;
  }
  sdl_.StartTextInput();
  const Uint32 window_id = screen->window_id();
  // On X11 the thread waits on the display's connection and an eventfd of its own: a wake
  // from another thread then costs no trip through the X server, and a turn of the blink
  // no pass through SDL's event pump.
  if (screen->EventFd() >= 0)
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  opened->set_value(true);

  WindowTrace trace;
  VgaTextRenderer renderer(kVgaFont8x16);
  const BlinkClock blink(BlinkClock::Clock::now());
  ScreenSnapshot shown;
  SdlKeyTranslator translator;
  std::vector<PcKey> keys;
  bool closed = false;
  bool gone = false;   // destroyed by someone else: nothing can be drawn any more
  bool events = true;  // the window's opening left some
  for (;;) {
    SDL_Event event{};
    if (events) {
      sdl_.PumpEvents();
      while (sdl_.PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (event.type == SDL_QUIT) {
          closed = true;
        } else if (screen->Destroyed(event)) {
          closed = gone = true;
        } else if (event.type == SDL_WINDOWEVENT && event.window.windowID == window_id) {
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            closed = true;
          } else if (ShowsAgain(event.window)) {
            screen->Invalidate();
          }
        } else {
          translator.Feed(event, &keys);
        }
      }
      translator.Flush(&keys);
      // Twice is back where it was.
      if (translator.TakeFullScreenToggles() % 2 != 0 && !gone)
        screen->ToggleFullScreen();
    }
    for (const PcKey& key : keys) {
      trace.Key();
      callbacks_.key(KeyText(key));
    }
    keys.clear();
    if (closed) {
      closed = false;
      callbacks_.closed();
    }

    bool flash = false;
    bool new_frame = false;
    {
      const std::lock_guard lock(mutex_);
      if (stop_)
        break;
      if (frame_waiting_) {
        shown = pending_;
        frame_waiting_ = false;
        new_frame = true;
      }
      flash = std::exchange(flash_waiting_, false);
    }
    if (new_frame)
      renderer.Update(shown);
    renderer.SetPhase(blink.PhaseAt(BlinkClock::Clock::now()));
    if (!gone && screen->Show(renderer))
      trace.Present(new_frame);
    if (flash && !gone)
      sdl_.FlashWindow(screen->window(), SDL_FLASH_BRIEFLY);

    const auto now = BlinkClock::Clock::now();
    const auto next_phase = renderer.NextPhaseChange(blink, now);
    events = Await(*screen, next_phase ? MillisUntil(*next_phase, now) : kWaitForever);
  }
}

}  // namespace host
