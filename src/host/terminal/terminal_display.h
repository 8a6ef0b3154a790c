#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "host/display.h"
#include "host/terminal/terminal_output_filter.h"
#include "host/terminal/terminal_writer.h"

struct screen;

namespace host {

// Shows the screen model on a terminal through ncurses. Until the program takes the whole
// screen, the rows the cursor has left are written as plain lines, so that start-up
// messages read like any program's output and the terminal is left as it was found. After
// that the 80 x 25 model stands at the top left of the alternate screen. ncurses writes into
// a pipe that the display empties through a TerminalOutputFilter onto the terminal. Only the
// thread that owns the display may call it (ncurses is not thread-safe), ReleaseTerminal
// excepted.
class TerminalDisplay final : public Display {
 public:
  // Blocks until a signal came and was seen to; false when the program is to end.
  using AwaitSignal = std::function<bool()>;

  static constexpr const char* kTooSmallMessage =
      "Scribomata needs a terminal of at least 80 x 24; please enlarge it";

  TerminalDisplay(int input_fd, int output_fd, AwaitSignal await_signal);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Changed(FrameView& frame) override;
  void Present(FrameView& frame) override;
  void Beep() override;

  // Presents the frame last seen, if any (before the program waits).
  void PresentLatest();
  // The terminal's size changed: take the new size, redraw at the next present.
  void Resized();
  // Around a stop of the process: give the terminal back for now, then take it again.
  void Suspend();
  void Resume();
  // Leaves the full screen, or writes the line still owed in line mode. Nothing is shown
  // afterwards. Safe to call more than once.
  void Restore();

  bool taken() const { return screen_ != nullptr; }

  // From any thread, when the program must end while the owner is busy: gives the terminal
  // back as Restore would, without curses, and shows nothing afterwards. Waits up to `wait`
  // for a write in progress.
  void ReleaseTerminal(std::chrono::milliseconds wait);

 private:
  struct CellLook {
    unsigned int attributes = 0;  // the curses attr_t
    short pair = 0;
  };
  enum class ColourMode { kNone, kAnsi8, kAnsi16, kPalette256, kDirect };

  void KnowLocale();
  // With `show_owed`, the line the cursor stands on is shown as far as it goes.
  void UpdateLines(FrameView& frame, bool show_owed);
  // The bytes that turn what is shown of the cursor's line into `line`.
  std::string Continuation(const std::string& line) const;
  void WriteText(const std::string& text);
  bool TakeOver();
  // Gives the terminal back from the full screen, in the line modes.
  void LeaveScreen();
  void CloseScreen();
  // Sends what ncurses wrote on to the terminal; with `next`, what gives the terminal back
  // changes with it.
  void Pump(const TerminalWriter::Restoring* next = nullptr);
  TerminalWriter::Restoring ScreenRestoring() const;
  void SetScreenModes();
  void SetLineModes();
  void InitColours();
  void ApplyResize();
  bool LargeEnough() const;
  void ShowSizeMessage();
  // With `whole`, the row as it is; otherwise the cells that changed since it was drawn.
  void DrawRow(int row, const TextCell* cells, bool whole);
  void KeepCornerUnerasable();
  void PlaceCursor(const FrameView& frame, int shown_rows);

  int input_fd_;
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
  screen* screen_ = nullptr;
  std::FILE* out_file_ = nullptr;  // the pipe's writing end, for ncurses
  std::FILE* in_file_ = nullptr;
  int pipe_read_ = -1;
  TerminalOutputFilter filter_;
  bool have_modes_ = false;
  termios line_modes_{};
  bool take_over_failed_ = false;
  bool italic_keeps_colour_ = true;  // the terminal shows italic together with colours
  bool suspended_ = false;
  bool redraw_all_ = true;
  bool resize_pending_ = false;
  // The screen is entered, or its size changed, with the next update: what leaves it
  // changes with that update.
  bool restoring_stale_ = false;
  bool showing_message_ = false;
  int cursor_visibility_ = -1;
  // The model's rows as curses holds them in the window, valid after a whole redraw.
  std::array<std::array<TextCell, kScreenColumns>, kScreenRows> drawn_{};
  // Where the cursor stood in the frame last drawn.
  int drawn_cursor_row_ = -1;
  int drawn_cursor_column_ = -1;
  std::chrono::steady_clock::time_point last_present_{};
  ColourMode colour_mode_ = ColourMode::kNone;
  std::array<CellLook, 256> looks_{};
};

}  // namespace host
