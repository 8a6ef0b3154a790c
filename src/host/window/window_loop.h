#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "host/seam/display.h"
#include "host/window/screen_scaling.h"
#include "host/window/screen_snapshot.h"
#include "host/window/sdl_video_library.h"

namespace host {

class SdlScreen;

// The window's own thread. SDL's video wants the window opened, drawn and its events read
// on one thread, so that thread does all of it: it turns the keyboard's events into keys as
// they come, also while the program is busy, and draws each frame the program hands over,
// and the blinking between them. Other threads reach it only through SDL's event queue
// (which takes events from any thread) and a snapshot of the screen under a lock.
class WindowLoop {
 public:
  struct Options {
    bool fullscreen = false;
    ScreenAspect aspect = ScreenAspect::kFourThree;
  };
  struct Callbacks {
    std::function<void(const std::string& key)> key;  // a key text, in order
    std::function<void()> closed;                     // the user closed the window
  };

  explicit WindowLoop(const SdlVideoLibrary& sdl) : sdl_(sdl) {}
  ~WindowLoop();
  WindowLoop(const WindowLoop&) = delete;
  WindowLoop& operator=(const WindowLoop&) = delete;

  // Opens the window on a new thread and returns once it shows; false, and SDL's reason in
  // `error`, when it cannot be opened. The callbacks run on the window's thread.
  bool Start(const Options& options, Callbacks callbacks, std::string* error);
  // Closes the window and ends its thread. Safe to call more than once.
  void Stop();

  // From any thread while the window is open: the frame to show next. Cheap: copies the
  // changed rows, and wakes the window's thread only when something differs.
  void Show(FrameView& frame);
  // The bell: the window asks for attention.
  void Flash();

 private:
  void Run(const Options& options, std::promise<bool>* opened, std::string* error);
  void Wake();
  // Sleeps until SDL may have events, another thread wakes the loop, or `timeout_ms` passes
  // (-1: no end). True when there may be events.
  bool Await(const SdlScreen& screen, int timeout_ms);

  const SdlVideoLibrary& sdl_;
  Callbacks callbacks_;
  std::thread thread_;
  Uint32 wake_event_ = 0;  // how other threads wake the loop where SDL waits itself
  int wake_fd_ = -1;       // and where the loop waits itself (X11)

  std::mutex mutex_;
  ScreenSnapshot pending_;      // the frame the program handed over last
  bool frame_waiting_ = false;  // not yet taken by the window's thread
  bool flash_waiting_ = false;
  bool stop_ = false;
};

}  // namespace host
