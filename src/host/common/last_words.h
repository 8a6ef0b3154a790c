#pragma once

#include <array>
#include <string>

#include "host/seam/display.h"

namespace host {

// What the program printed since it last waited for a key. When it ends on the whole
// screen, those rows would vanish with it; written as plain lines once the terminal is
// given back, a message printed just before the end stays readable, as the start-up
// messages do. Passes everything on to the display that shows the screen.
class LastWords final : public Display {
 public:
  explicit LastWords(Display& shown) : shown_(shown) {}
  LastWords(const LastWords&) = delete;
  LastWords& operator=(const LastWords&) = delete;

  void Changed(FrameView& frame) override;
  void Present(FrameView& frame) override;
  void Beep() override { shown_.Beep(); }

  // The program waits for a key: what the screen holds now has been seen.
  void KeyAwaited();
  // The rows that differ from what was seen and are not blank, each as a plain line (the
  // glyphs of RowAsLine); nothing while the program has not taken the whole screen, whose
  // rows are plain lines already.
  std::string Lines(bool utf8) const;
  // The same rows whether or not the program took the whole screen: a window shows the
  // rows before that too, where no plain line has been written.
  std::string UnseenLines(bool utf8) const;
  // True once the program has taken the whole screen; its rows were plain lines before.
  bool ScreenTakenOver() const { return frame_ != nullptr && frame_->TakenOver(); }
  // The screen model is about to go: nothing of it is read any more.
  void Forget() { frame_ = nullptr; }

 private:
  Display& shown_;
  FrameView* frame_ = nullptr;
  std::array<std::array<TextCell, kScreenColumns>, kScreenRows> seen_{};
};

}  // namespace host
