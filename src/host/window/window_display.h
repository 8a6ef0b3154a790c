#pragma once

#include <chrono>

#include "host/seam/display.h"

namespace host {

class WindowLoop;

// The screen model shown in the window: each frame is handed to the window's thread, at
// once when the program presents, and at most every 16 ms while changes keep coming
// without a present (long printing). Called from the program's thread only.
class WindowDisplay final : public Display {
 public:
  void Changed(FrameView& frame) override;
  void Present(FrameView& frame) override;
  void Beep() override;

  // Presents the frame last seen, if any (before the program waits).
  void PresentLatest();
  // The open window that frames go to from now on; nullptr once it is closed.
  void SetWindow(WindowLoop* window) { window_ = window; }
  // The screen model is about to go: nothing of it is read any more.
  void Forget() { frame_ = nullptr; }

 private:
  WindowLoop* window_ = nullptr;
  FrameView* frame_ = nullptr;
  std::chrono::steady_clock::time_point last_present_{};
};

}  // namespace host
