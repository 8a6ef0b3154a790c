#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/seam/display.h"
#include "host/terminal/screen_renderer.h"
#include "host/terminal/terminal_caps.h"
#include "host/terminal/terminal_writer.h"

namespace host {

// Shows the screen model on a terminal. Until the program takes the whole screen, the rows
// the cursor has left are written as plain lines, so that start-up messages read like any
// program's output and the terminal is left as it was found. After that the 80 x 25 model
// stands at the top left of the alternate screen, drawn by a ScreenRenderer for the
// terminal's terminfo description: each frame is one write of the bytes that bring the
// terminal to the model. Only the thread that owns the display may call it,
// ReleaseTerminal excepted.
class TerminalDisplay final : public Display {
 public:
  // Blocks until a signal came and was seen to; false when the program is to end.
  using AwaitSignal = std::function<bool()>;

  static constexpr const char* kTooSmallMessage =
      "Scribomata needs a terminal of at least 80 x 24; please enlarge it";

  TerminalDisplay(int output_fd, AwaitSignal await_signal);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Changed(FrameView& frame) override;
  void Present(FrameView& frame) override;
  void Beep() override;

  // The terminal's description, read once at the start; without it the display reads the
  // one TERM names when it takes the screen.
  void UseTerminal(TerminalCaps caps) { caps_ = std::move(caps); }
  // Presents the frame last seen, if any (before the program waits).
  void PresentLatest();
  // The screen model is about to go: nothing of it is read any more.
  void Forget() { frame_ = nullptr; }
  // The terminal's size changed: take the new size, redraw at the next present.
  void Resized();
  // Around a stop of the process: give the terminal back for now, then take it again.
  void Suspend();
  void Resume();
  // Leaves the full screen, or writes the line still owed in line mode. Nothing is shown
  // afterwards. Safe to call more than once.
  void Restore();

  bool taken() const { return renderer_ != nullptr; }

  // From any thread, when the program must end while the owner is busy: gives the terminal
  // back as Restore would, and shows nothing afterwards. Waits up to `wait`
  // for a write in progress.
  void ReleaseTerminal(std::chrono::milliseconds wait);

 private:
  void KnowLocale();
  // With `show_owed`, the line the cursor stands on is shown as far as it goes.
  void UpdateLines(FrameView& frame, bool show_owed);
  // The bytes that turn what is shown of the cursor's line into `line`.
  std::string Continuation(const std::string& line) const;
  void WriteText(const std::string& text);
  bool TakeOver();
  // Gives the terminal back from the full screen, in the line modes.
  void LeaveScreen();
  // Writes the bytes of one frame; what gives the terminal back follows the screen's size.
  void WriteFrame(const std::string& bytes);
  TerminalWriter::Restoring ScreenRestoring() const;
  void SetScreenModes();
  void SetLineModes();
  void ApplyResize();
  bool LargeEnough() const;
  void ShowSizeMessage();

  int output_fd_;
  TerminalWriter writer_;
  AwaitSignal await_signal_;
  FrameView* frame_ = nullptr;
  bool locale_known_ = false;
  bool utf8_ = false;
  bool restored_ = false;

  // Line mode: rows 1 to lines_written_ are out; the cursor's row is owed. Before a wait
  // it is shown without its line end (shown_part_), and the terminal's cursor stands
  // behind it.
  int lines_written_ = 0;
  std::string owed_line_;
  std::string shown_part_;

  // Full screen.
  std::optional<TerminalCaps> caps_;
  std::unique_ptr<ScreenRenderer> renderer_;
  bool have_modes_ = false;
  termios line_modes_{};
  bool take_over_failed_ = false;
  bool suspended_ = false;
  bool resize_pending_ = false;
  // The screen's size changed or it was entered: what leaves it changes with the next frame.
  bool restoring_stale_ = false;
  bool showing_message_ = false;
  int terminal_rows_ = kScreenRows;
  int terminal_columns_ = kScreenColumns;
  std::string frame_bytes_;
  // When the oldest change not shown yet came; empty when all is shown.
  std::optional<std::chrono::steady_clock::time_point> unshown_since_;
};

}  // namespace host
