#include "host/terminal/terminal_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/common/cp437.h"
#include "host/common/utf8.h"
#include "host/terminal/terminal_caps.h"

namespace host {
namespace {

constexpr auto kPresentInterval = std::chrono::milliseconds(16);
// The row below the print window may stay hidden: the program never draws on it.
constexpr int kMinimumRows = kLastPrintRow;
constexpr unsigned kUtf8ContinuationMask = 0xC0;
constexpr unsigned kUtf8Continuation = 0x80;
constexpr long kMaxEnvironmentSize = 10000;

// A size from the environment, as curses programs take it where the output is no terminal.
int SizeFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return fallback;
  char* end = nullptr;
  const long number = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && number > 0 && number <= kMaxEnvironmentSize
             ? static_cast<int>(number)
             : fallback;
}

bool AllPrintRowsChanged(const RowSet& rows) {
  for (int row = 1; row <= kLastPrintRow; ++row) {
    if (!rows[row])
      return false;
  }
  return true;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int output_fd, AwaitSignal await_signal)
    : output_fd_(output_fd), writer_(output_fd), await_signal_(std::move(await_signal)) {}

TerminalDisplay::~TerminalDisplay() {
  Restore();
}

void TerminalDisplay::KnowLocale() {
  if (locale_known_)
    return;
  locale_known_ = true;
  utf8_ = LocaleIsUtf8();
}

void TerminalDisplay::Changed(FrameView& frame) {
  frame_ = &frame;
  if (restored_)
    return;
  if (!frame.TakenOver()) {
    KnowLocale();
    UpdateLines(frame, false);
    return;
  }
  // A change is mostly followed at once by more of the same step (the mark, then the cursor
  // put back before it) and then by a wait, which shows them all in one write.
  const auto now = std::chrono::steady_clock::now();
  if (!unshown_since_)
    unshown_since_ = now;
  if (now - *unshown_since_ >= kPresentInterval)
    Present(frame);
}

void TerminalDisplay::PresentLatest() {
  if (frame_ != nullptr)
    Present(*frame_);
}

void TerminalDisplay::Present(FrameView& frame) {
  frame_ = &frame;
  if (restored_ || suspended_)
    return;
  KnowLocale();
  if (!frame.TakenOver()) {
    UpdateLines(frame, true);
    return;
  }
  if (renderer_ == nullptr && !TakeOver()) {
    frame.TakeChangedRows();
    return;
  }
  if (resize_pending_)
    ApplyResize();
  while (!LargeEnough()) {
    ShowSizeMessage();
    if (!await_signal_())
      return;
    if (resize_pending_)
      ApplyResize();
  }
  if (showing_message_) {
    showing_message_ = false;
    renderer_->Invalidate();
  }
  // The renderer compares the model with what the terminal shows itself.
  frame.TakeChangedRows();
  frame_bytes_.clear();
  renderer_->Render(frame, std::min(kScreenRows, terminal_rows_), &frame_bytes_);
  WriteFrame(frame_bytes_);
  unshown_since_.reset();
}

void TerminalDisplay::WriteFrame(const std::string& bytes) {
  if (restoring_stale_) {
    restoring_stale_ = false;
    const TerminalWriter::Restoring entered = ScreenRestoring();
    writer_.Write(bytes, &entered);
    return;
  }
  if (!bytes.empty())
    writer_.Write(bytes);
}

void TerminalDisplay::Beep() {
  if (restored_ || suspended_)
    return;
  WriteText("\a");
}

void TerminalDisplay::Resized() {
  resize_pending_ = true;
}

void TerminalDisplay::Suspend() {
  if (renderer_ == nullptr || suspended_)
    return;
  LeaveScreen();
  writer_.SetRestoring({});
  suspended_ = true;
}

void TerminalDisplay::Resume() {
  if (renderer_ == nullptr)
    return;
  // After a stop without notice the shell may have changed the modes and the screen.
  suspended_ = false;
  SetScreenModes();
  restoring_stale_ = true;
  WriteFrame(renderer_->EnterFullScreen());
  resize_pending_ = true;
}

void TerminalDisplay::Restore() {
  if (restored_)
    return;
  restored_ = true;
  const TerminalWriter::Restoring nothing;
  if (renderer_ != nullptr) {
    if (!suspended_)
      LeaveScreen();
    renderer_.reset();
  } else if (!owed_line_.empty() || !shown_part_.empty()) {
    writer_.Write(Continuation(owed_line_) + "\n", &nothing);
    owed_line_.clear();
    shown_part_.clear();
  }
  writer_.SetRestoring({});
  frame_ = nullptr;
}

void TerminalDisplay::LeaveScreen() {
  const TerminalWriter::Restoring nothing;
  writer_.Write(renderer_->LeaveFullScreen(), &nothing);
  SetLineModes();
}

void TerminalDisplay::ReleaseTerminal(std::chrono::milliseconds wait) {
  writer_.Release(wait);
}

void TerminalDisplay::WriteText(const std::string& text) {
  writer_.Write(text);
}

void TerminalDisplay::UpdateLines(FrameView& frame, bool show_owed) {
  const RowSet changed = frame.TakeChangedRows();
  const int cursor_row = std::clamp(frame.VisibleCursorRow(), 1, kScreenRows);
  std::string out;
  // The first line ended is the one the terminal's cursor stands on, perhaps shown in part.
  const auto end_line = [&](int row) {
    out += Continuation(RowAsLine(frame.Row(row), kScreenColumns, utf8_)) + "\n";
    shown_part_.clear();
  };
  // A scroll at the bottom moved the line just ended up into row 23.
  if (lines_written_ >= kLastPrintRow - 1 && cursor_row >= kLastPrintRow &&
      AllPrintRowsChanged(changed)) {
    end_line(kLastPrintRow - 1);
  }
  while (lines_written_ < cursor_row - 1)
    end_line(++lines_written_);
  owed_line_ = RowAsLine(frame.Row(cursor_row), kScreenColumns, utf8_);
  // A prompt the program waits behind must be seen: the line goes out without its end.
  if (show_owed) {
    out += Continuation(owed_line_);
    shown_part_ = owed_line_;
  }
  const TerminalWriter::Restoring next{
      owed_line_.empty() && shown_part_.empty() ? std::string() : Continuation(owed_line_) + "\n",
      std::nullopt};
  writer_.Write(out, &next);
}

std::string TerminalDisplay::Continuation(const std::string& line) const {
  if (line.starts_with(shown_part_))
    return line.substr(shown_part_.size());
  // Blanks over the part shown, then the line from column 1.
  std::size_t shown_cells = 0;
  for (const char byte : shown_part_) {
    if (!utf8_ || (static_cast<unsigned char>(byte) & kUtf8ContinuationMask) != kUtf8Continuation)
      ++shown_cells;
  }
  return "\r" + std::string(shown_cells, ' ') + "\r" + line;
}

bool TerminalDisplay::TakeOver() {
  if (take_over_failed_)
    return false;
  std::string error;
  if (!caps_)
    caps_ = TerminalCaps::FromTerminfo(std::getenv("TERM"), utf8_, &error);
  if (!caps_) {
    // A description gone since the start leaves the screen in lines.
    take_over_failed_ = true;
    return false;
  }
  renderer_ = std::make_unique<ScreenRenderer>(*caps_);
  have_modes_ = tcgetattr(output_fd_, &line_modes_) == 0;
  // The screen takes the place of the line still owed: it is never written. What was shown
  // of it keeps its line.
  owed_line_.clear();
  if (!shown_part_.empty())
    writer_.Write("\n");
  shown_part_.clear();
  SetScreenModes();
  ApplyResize();
  restoring_stale_ = true;
  WriteFrame(renderer_->EnterFullScreen());
  return true;
}

TerminalWriter::Restoring TerminalDisplay::ScreenRestoring() const {
  TerminalWriter::Restoring restoring;
  restoring.bytes = renderer_->LeaveFullScreen();
  if (have_modes_)
    restoring.modes = line_modes_;
  return restoring;
}

void TerminalDisplay::SetScreenModes() {
  if (!have_modes_)
    return;
  termios modes = line_modes_;
  // The renderer's carriage returns must reach the terminal as they are.
  modes.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR);
  writer_.SetModes(modes);
}

void TerminalDisplay::SetLineModes() {
  if (have_modes_)
    writer_.SetModes(line_modes_);
}

void TerminalDisplay::ApplyResize() {
  resize_pending_ = false;
  if (renderer_ == nullptr)
    return;
  winsize size = {};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminal_rows_ = size.ws_row;
    terminal_columns_ = size.ws_col;
  } else {
    terminal_rows_ = SizeFromEnvironment("LINES", terminal_rows_);
    terminal_columns_ = SizeFromEnvironment("COLUMNS", terminal_columns_);
  }
  renderer_->SetTerminalSize(terminal_rows_, terminal_columns_);
  // The way out moves the cursor to the last line, which may have moved.
  restoring_stale_ = true;
}

bool TerminalDisplay::LargeEnough() const {
  return terminal_rows_ >= kMinimumRows && terminal_columns_ >= kScreenColumns;
}

void TerminalDisplay::ShowSizeMessage() {
  const TerminalCaps& caps = renderer_->caps();
  std::string out = caps.sgr0 + caps.clear + caps.civis + kTooSmallMessage;
  WriteFrame(out);
  // Whatever the terminal shows now, the next frame draws it all again.
  renderer_->Invalidate();
  showing_message_ = true;
}

}  // namespace host
