#include "host/terminal/terminal_display.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/terminal/cp437.h"
#include "host/terminal/terminal_colours.h"

namespace host {
namespace {

static_assert(sizeof(attr_t) <= sizeof(unsigned int), "attr_t must fit the cell look");

constexpr auto kPresentInterval = std::chrono::milliseconds(16);
// The row below the print window may stay hidden: the program never draws on it.
constexpr int kMinimumRows = kLastPrintRow;
constexpr int kVgaColours = 16;
constexpr int kBackgrounds = 8;
constexpr int kDirectColours = 0x1000000;
constexpr int kCursorHidden = 0;
constexpr int kCursorNormal = 1;
constexpr unsigned kBlinkBit = 0x80;
constexpr const char* kFallbackTerminal = "vt100";
constexpr unsigned kUtf8ContinuationMask = 0xC0;
constexpr unsigned kUtf8Continuation = 0x80;
// Room for a whole update of a large terminal, so that ncurses never waits on the pipe.
constexpr int kPipeBytes = 1 << 20;

// A string capability of the terminal curses works with; empty when it has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // (char*)-1 is how tigetstr says the name is no string capability.
  if (value == nullptr ||
      value == reinterpret_cast<char*>(-1))  // NOLINT(performance-no-int-to-ptr)
    return {};
  return value;
}

bool AllPrintRowsChanged(const RowSet& rows) {
  for (int row = 1; row <= kLastPrintRow; ++row) {
    if (!rows[row])
      return false;
  }
  return true;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int input_fd, int output_fd, AwaitSignal await_signal)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      writer_(output_fd),
      await_signal_(std::move(await_signal)) {}

TerminalDisplay::~TerminalDisplay() {
  Restore();
}

void TerminalDisplay::KnowLocale() {
  if (locale_known_)
    return;
  locale_known_ = true;
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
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
  if (std::chrono::steady_clock::now() - last_present_ < kPresentInterval)
    return;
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
  if (screen_ == nullptr && !TakeOver()) {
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
    redraw_all_ = true;
  }

  RowSet rows = frame.TakeChangedRows();
  // The terminal shows this frame already: curses would write nothing, and asking it costs
  // a pass over the screen and a read of the empty pipe.
  if (rows.none() && !redraw_all_ && frame.VisibleCursorRow() == drawn_cursor_row_ &&
      frame.VisibleCursorColumn() == drawn_cursor_column_) {
    return;
  }
  const bool whole = redraw_all_;
  if (redraw_all_) {
    werase(stdscr);
    rows.set();
    redraw_all_ = false;
  }
  const int shown_rows = std::min(kScreenRows, LINES);
  for (int row = 1; row <= shown_rows; ++row) {
    if (rows[row])
      DrawRow(row, frame.Row(row), whole);
  }
  KeepCornerUnerasable();
  PlaceCursor(frame, shown_rows);
  drawn_cursor_row_ = frame.VisibleCursorRow();
  drawn_cursor_column_ = frame.VisibleCursorColumn();
  wnoutrefresh(stdscr);
  doupdate();
  Pump();
  last_present_ = std::chrono::steady_clock::now();
}

void TerminalDisplay::Beep() {
  if (restored_ || suspended_)
    return;
  if (screen_ != nullptr) {
    beep();
    Pump();
  } else {
    WriteText("\a");
  }
}

void TerminalDisplay::Resized() {
  resize_pending_ = true;
}

void TerminalDisplay::Suspend() {
  if (screen_ == nullptr || suspended_)
    return;
  LeaveScreen();
  writer_.SetRestoring({});
  suspended_ = true;
}

void TerminalDisplay::Resume() {
  if (screen_ == nullptr)
    return;
  // After a stop without notice the shell may have changed the modes and the screen.
  suspended_ = false;
  SetScreenModes();
  clearok(curscr, TRUE);
  redraw_all_ = true;
  resize_pending_ = true;
  restoring_stale_ = true;
}

void TerminalDisplay::Restore() {
  if (restored_)
    return;
  restored_ = true;
  const TerminalWriter::Restoring nothing;
  if (screen_ != nullptr) {
    if (!suspended_)
      LeaveScreen();
    CloseScreen();
  } else if (!owed_line_.empty() || !shown_part_.empty()) {
    writer_.Write(Continuation(owed_line_) + "\n", &nothing);
    owed_line_.clear();
    shown_part_.clear();
  }
  writer_.SetRestoring({});
  frame_ = nullptr;
}

void TerminalDisplay::LeaveScreen() {
  endwin();
  const TerminalWriter::Restoring nothing;
  const TerminalWriter::Restoring left{{}, line_modes_};
  Pump(have_modes_ ? &left : &nothing);
  // endwin shows the cursor before it leaves the screen; a terminal that keeps the cursor's
  // visibility with the cursor saved on entering (libvterm does) would bring back a cursor
  // that the first frame hid before the screen was entered.
  writer_.Write(Capability("cnorm"));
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
  take_over_failed_ = true;  // until it has worked
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  pipe_read_ = fds[0];
  out_file_ = fdopen(fds[1], "w");
  const int in = input_fd_ >= 0 ? dup(input_fd_) : open("/dev/null", O_RDONLY | O_CLOEXEC);
  in_file_ = in >= 0 ? fdopen(in, "r") : nullptr;
  if (out_file_ == nullptr)
    close(fds[1]);
  if (in_file_ == nullptr && in >= 0)
    close(in);
  if (out_file_ != nullptr && in_file_ != nullptr) {
    screen_ = newterm(nullptr, out_file_, in_file_);
    if (screen_ == nullptr)
      screen_ = newterm(kFallbackTerminal, out_file_, in_file_);
  }
  if (screen_ == nullptr) {
    CloseScreen();
    return false;
  }
  take_over_failed_ = false;
  set_term(screen_);
  // The terminal's modes are set here, on the terminal itself: ncurses only has the pipe.
  have_modes_ = tcgetattr(output_fd_, &line_modes_) == 0;
  // The screen takes the place of the line still owed: it is never written. What was shown
  // of it keeps its line.
  owed_line_.clear();
  if (!shown_part_.empty())
    writer_.Write("\n");
  shown_part_.clear();
  writer_.SetRestoring({{}, have_modes_ ? std::optional(line_modes_) : std::nullopt});
  SetScreenModes();
  raw();
  noecho();
  nonl();
  typeahead(-1);  // the input thread owns the keyboard: curses must never read it
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  InitColours();
  // A terminal that cannot show italic in colour would get the corner in no colour at all.
  constexpr int kNoColourVideoItalic = 1 << 15;
  const int no_colour_video = tigetnum(const_cast<char*>("ncv"));
  italic_keeps_colour_ = no_colour_video < 0 || (no_colour_video & kNoColourVideoItalic) == 0;
  // curses prepared the terminal for the size it could learn from the pipe (the terminal
  // description's), scrolling margins included, which would outlive the program. Dropped
  // unsent: the first update after endwin prepares it again, for the real size.
  endwin();
  std::fflush(out_file_);
  char discard[4096];
  while (read(pipe_read_, discard, sizeof discard) > 0) {
  }
  ApplyResize();
  redraw_all_ = true;
  cursor_visibility_ = -1;
  return true;
}

void TerminalDisplay::CloseScreen() {
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (out_file_ != nullptr)
    std::fclose(out_file_);
  if (in_file_ != nullptr)
    std::fclose(in_file_);
  if (pipe_read_ >= 0)
    close(pipe_read_);
  out_file_ = in_file_ = nullptr;
  pipe_read_ = -1;
}

void TerminalDisplay::Pump(const TerminalWriter::Restoring* next) {
  if (out_file_ != nullptr)
    std::fflush(out_file_);
  char buffer[16384];
  std::string out;
  // Only this thread writes the pipe, and curses has finished: a read that does not fill
  // the buffer has emptied it, and asking again would only be told so.
  for (;;) {
    const ssize_t n = read(pipe_read_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n > 0)
      out += filter_.Filter(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (n < static_cast<ssize_t>(sizeof buffer))
      break;
  }
  if (out.empty() && next == nullptr)
    return;
  if (next == nullptr && restoring_stale_) {
    // This update enters the screen or fits it to a new size.
    restoring_stale_ = false;
    const TerminalWriter::Restoring entered = ScreenRestoring();
    writer_.Write(out, &entered);
    return;
  }
  writer_.Write(out, next);
}

TerminalWriter::Restoring TerminalDisplay::ScreenRestoring() const {
  // What endwin sends, in its order, and the cursor shown whatever it was.
  TerminalWriter::Restoring restoring;
  std::string& bytes = restoring.bytes;
  bytes = Capability("sgr0");
  if (const std::string move = Capability("cup"); !move.empty())
    bytes += tiparm(move.c_str(), LINES - 1, 0);
  bytes += Capability("rmcup") + Capability("sgr0") + Capability("op") + Capability("cnorm") +
           Capability("rmkx") + "\r";
  if (have_modes_)
    restoring.modes = line_modes_;
  return restoring;
}

void TerminalDisplay::SetScreenModes() {
  if (!have_modes_)
    return;
  termios modes = line_modes_;
  // ncurses moves the cursor down with a line feed once it has turned newline mapping off.
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  writer_.SetModes(modes);
}

void TerminalDisplay::SetLineModes() {
  if (have_modes_)
    writer_.SetModes(line_modes_);
}

void TerminalDisplay::InitColours() {
  colour_mode_ = ColourMode::kNone;
  if (has_colors() && start_color() == OK) {
    if (tigetflag(const_cast<char*>("RGB")) > 0 || COLORS >= kDirectColours) {
      colour_mode_ = ColourMode::kDirect;
    } else if (COLORS >= 256) {
      colour_mode_ = ColourMode::kPalette256;
    } else if (COLORS >= kVgaColours) {
      colour_mode_ = ColourMode::kAnsi16;
    } else if (COLORS >= kBackgrounds) {
      colour_mode_ = ColourMode::kAnsi8;
    }
  }
  // With 8 colours the bright half is the dark half in bold.
  const int foregrounds = colour_mode_ == ColourMode::kAnsi8 ? kBackgrounds : kVgaColours;
  const int pairs_needed = foregrounds * kBackgrounds;
  if (colour_mode_ != ColourMode::kNone && COLOR_PAIRS < pairs_needed) {
    colour_mode_ = ColourMode::kNone;
  }
  // Pair 0 is the terminal's own colours. Only when the pairs run short (8 colours, 64
  // pairs) does black on black fall to it: the program never writes text in black on black.
  const int first_pair = COLOR_PAIRS > pairs_needed ? 1 : 0;
  auto colour_number = [this](int vga) {
    switch (colour_mode_) {
      case ColourMode::kDirect:
        return VgaDirectColour(vga);
      case ColourMode::kPalette256:
        return VgaXterm256(vga);
      case ColourMode::kAnsi16:
        return VgaAnsi(vga);
      default:
        return VgaAnsi(vga) & 7;
    }
  };
  if (colour_mode_ != ColourMode::kNone) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      for (int bg = 0; bg < kBackgrounds; ++bg) {
        const int pair = fg * kBackgrounds + bg + first_pair;
        if (pair != 0)
          init_extended_pair(pair, colour_number(fg), colour_number(bg));
      }
    }
  }
  for (unsigned attribute = 0; attribute < looks_.size(); ++attribute) {
    const int fg = static_cast<int>(attribute & 15);
    const int bg = static_cast<int>((attribute >> 4) & 7);
    CellLook look;
    if ((attribute & kBlinkBit) != 0)
      look.attributes |= A_BLINK;
    if (colour_mode_ == ColourMode::kNone) {
      if (fg >= 8)
        look.attributes |= A_BOLD;
      if (bg != 0)
        look.attributes |= A_REVERSE;
    } else {
      const int slot = fg % foregrounds;
      if (fg >= foregrounds)
        look.attributes |= A_BOLD;
      look.pair = static_cast<short>(slot * kBackgrounds + bg + first_pair);
    }
    looks_[attribute] = look;
  }
}

void TerminalDisplay::ApplyResize() {
  resize_pending_ = false;
  if (screen_ == nullptr)
    return;
  winsize size = {};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  clearok(curscr, TRUE);
  redraw_all_ = true;
  restoring_stale_ = true;
}

bool TerminalDisplay::LargeEnough() const {
  return LINES >= kMinimumRows && COLS >= kScreenColumns;
}

void TerminalDisplay::ShowSizeMessage() {
  werase(stdscr);
  mvwaddstr(stdscr, 0, 0, kTooSmallMessage);
  if (cursor_visibility_ != kCursorHidden) {
    curs_set(kCursorHidden);
    cursor_visibility_ = kCursorHidden;
  }
  wnoutrefresh(stdscr);
  doupdate();
  Pump();
  showing_message_ = true;
}

void TerminalDisplay::DrawRow(int row, const TextCell* cells, bool whole) {
  std::array<TextCell, kScreenColumns>& drawn = drawn_[row - 1];
  int first = 0;
  int last = kScreenColumns - 1;
  // Only the cells that differ from what curses holds: a typed character then costs curses
  // one cell instead of a row.
  if (!whole) {
    while (first <= last && cells[first] == drawn[first])
      ++first;
    while (last >= first && cells[last] == drawn[last])
      --last;
    if (first > last)
      return;
  }
  std::array<cchar_t, kScreenColumns> line;
  for (int column = first; column <= last; ++column) {
    const TextCell& cell = cells[column];
    drawn[column] = cell;
    const CellLook& look = looks_[cell.attribute];
    const wchar_t glyph[2] = {utf8_ ? static_cast<wchar_t>(Cp437ToUnicode(cell.code))
                                    : static_cast<wchar_t>(Cp437ToAscii(cell.code)),
                              L'\0'};
    setcchar(&line[column], glyph, look.attributes, look.pair, nullptr);
  }
  mvwadd_wchnstr(stdscr, row - 1, first, line.data() + first, last - first + 1);
}

// On a terminal that erases in the background colour, curses looks on every update for
// blank rows at the bottom that one erase could clear: it compares every cell of them, in
// the new screen and in the old, with the bottom-right cell. On a page with little text
// that is some 90 KB read for one typed character, and after a wait none of it is in the
// cache: it was most of what the echo cost. A blank that cannot be erased ends that search
// at once; italic makes the corner such a blank, and on a blank it shows nothing.
void TerminalDisplay::KeepCornerUnerasable() {
  if (!italic_keeps_colour_)
    return;
  const int row = LINES - 1;
  const int column = COLS - 1;
  cchar_t corner;
  if (mvwin_wch(stdscr, row, column, &corner) != OK)
    return;
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t attributes = 0;
  short short_pair = 0;  // curses asks for it even when it gives the whole pair in `pair`
  int pair = 0;
  if (getcchar(&corner, text, &attributes, &short_pair, &pair) == ERR)
    return;
  if (text[0] != L' ' || text[1] != L'\0' || (attributes & A_ITALIC) != 0)
    return;
  setcchar(&corner, text, attributes | A_ITALIC, 0, &pair);
  mvwadd_wchnstr(stdscr, row, column, &corner, 1);
}

void TerminalDisplay::PlaceCursor(const FrameView& frame, int shown_rows) {
  const int row = frame.VisibleCursorRow();
  const int column = std::clamp(frame.VisibleCursorColumn(), 1, kScreenColumns);
  const int visibility = row >= 1 && row <= shown_rows ? kCursorNormal : kCursorHidden;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  if (visibility == kCursorNormal)
    wmove(stdscr, row - 1, column - 1);
}

}  // namespace host
