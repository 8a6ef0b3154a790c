#pragma once

#include <string>
#include <vector>

#include "support/x_session.h"

// A Wayland compositor of its own for the window's end-to-end tests and its benchmark: free
// of GoogleTest, like the X server harness it stands on.
namespace testing_support {

// Weston with its X11 back end, drawing with pixman (no GPU) into a window on a virtual X
// display: a compositor with a seat, whose keyboard is the X server's, so that keys xdotool
// sends to that display reach the focused Wayland window. Its socket and runtime directory
// are its own. (Weston's headless back end has no seat.)
class WestonSession {
 public:
  WestonSession() = default;
  ~WestonSession();
  WestonSession(const WestonSession&) = delete;
  WestonSession& operator=(const WestonSession&) = delete;

  // Starts weston on `display` with an output of the given size at the display's top left,
  // and waits until its socket takes clients and its output window is on the display.
  bool Start(const VirtualDisplay& display, int width, int height, std::string* error);
  // The environment for a Wayland client of this compositor alone: WAYLAND_DISPLAY and
  // XDG_RUNTIME_DIR set, no DISPLAY, SDL's default driver; `changes` on top.
  std::vector<std::string> ClientEnvironment(std::vector<std::string> changes = {}) const;
  const std::string& runtime_dir() const { return runtime_dir_; }
  // The X window weston draws its output in.
  const std::string& output_window() const { return output_window_; }

 private:
  ChildProcess weston_;
  std::string runtime_dir_;
  std::string socket_;
  std::string output_window_;
};

}  // namespace testing_support
