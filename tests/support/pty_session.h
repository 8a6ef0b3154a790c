#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_modes.h"
#include "support/terminal_palette.h"

struct VTerm;
struct VTermScreen;

namespace testing_support {

using Millis = std::chrono::milliseconds;

// Long enough for a sanitizer build on a busy machine; no test waits this long when all is
// well, and none waits longer when it is not.
inline constexpr Millis kDefaultTimeout{10000};

// What a terminal sends for keys (xterm, cursor keys in normal mode).
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
// The same keys once a program has switched the cursor keys to application mode (?1h).
inline constexpr std::string_view kUpApplication = "\x1bOA";
inline constexpr std::string_view kDownApplication = "\x1bOB";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF3 = "\x1bOR";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~";
inline constexpr std::string_view kF6 = "\x1b[17~";
inline constexpr std::string_view kF7 = "\x1b[18~";
inline constexpr std::string_view kF8 = "\x1b[19~";
inline constexpr std::string_view kF9 = "\x1b[20~";
inline constexpr std::string_view kF10 = "\x1b[21~";
inline constexpr std::string_view kF11 = "\x1b[23~";
inline constexpr std::string_view kF12 = "\x1b[24~";
// Ctrl with a letter: codes 1 to 26.
inline std::string Ctrl(char letter) {
  return std::string(1, static_cast<char>(letter & 0x1F));
}
inline std::string Alt(char letter) {
  return std::string("\x1b") + letter;
}
// The final byte of an arrow key's sequence, whose introducer depends on the cursor keys'
// mode (PtySession::ArrowKey).
enum class Arrow : char { kUp = 'A', kDown = 'B', kRight = 'C', kLeft = 'D' };
}  // namespace keys

struct PtyOptions {
  std::string program;
  std::vector<std::string> args;
  // NAME=value entries on top of a small clean environment (TestEnvironment).
  std::vector<std::string> environment;
  std::string working_directory;  // empty: the test's own
  int rows = 25;
  int columns = 80;
  // Shown by the terminal before the program starts, as a shell leaves its prompt.
  std::string preamble;
  // Another user and group to run the program as (the test must be allowed to switch);
  // the supplementary groups are dropped with them.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
  // No file the program writes may grow beyond this many bytes (a write beyond fails as on
  // a full disk; SIGXFSZ is ignored, as it must be for the write to fail instead).
  std::optional<std::uint64_t> file_size_limit;
  // The emulated terminal shows bold text in the colours 0 to 7 in their bright variants,
  // 8 to 15, as the Linux console and xterm do: how a terminal of 8 colours shows 16.
  bool bold_is_bright = false;
  // The emulated terminal is the Linux console, with palette sequences of its own.
  bool linux_console = false;
};

// `extra` (NAME=value entries) on top of a small clean environment: TERM=xterm-256color, the
// C.UTF-8 locale, PATH, HOME and the sanitizer options, and XDG_CONFIG_HOME and XDG_DATA_HOME
// naming nothing, so that no settings file and no clip of the user's own is found; nothing
// else is inherited.
std::vector<std::string> TestEnvironment(const std::vector<std::string>& extra);

// How the process ended.
struct ProcessEnd {
  bool exited = false;  // by exit(); otherwise killed by `signal`
  int exit_code = 0;
  int signal = 0;
  friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
};
inline ProcessEnd Exited(int code) {
  return {true, code, 0};
}
inline ProcessEnd KilledBy(int signal) {
  return {false, 0, signal};
}
void PrintTo(const ProcessEnd& end, std::ostream* out);

// Terminal output made readable in a failure message: ESC as \e, other controls as \xNN.
std::string Visible(std::string_view bytes);

struct ScreenCell {
  std::string text;  // UTF-8; a blank for an empty cell
  CellColour foreground;
  CellColour background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// A program running in a pseudo-terminal whose output drives an emulated terminal (libvterm,
// which reads xterm's sequences, and with them those of the other common terminal types) of
// the same size: the test types keys and reads the screen as a user would see it. The
// terminal type the program is told is the environment's TERM.
// Nothing here blocks longer than the timeout it is given; the destructor kills the program
// if it still runs.
class PtySession {
 public:
  PtySession();
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; false with error() set when it cannot be started.
  bool Start(const PtyOptions& options);
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Bytes as the terminal sends them for typed keys.
  void Send(std::string_view bytes);
  // What the terminal sends for `arrow` in the cursor keys' mode the program has set.
  std::string ArrowKey(keys::Arrow arrow) const;
  // Shows `bytes` on the terminal as another program on it writes them (the shell while the
  // program is stopped); they are not the program's output.
  void ShowOnTerminal(std::string_view bytes);
  // Reads what the program writes for `duration`, or until it has ended and all its output
  // is in. Returns the number of bytes read.
  std::size_t Pump(Millis duration);
  // Reads output until `predicate` holds (true) or the timeout passes or the program has
  // ended with the predicate still false (false).
  bool WaitFor(const std::function<bool()>& predicate, Millis timeout = kDefaultTimeout);
  // Until row `row` contains `text`.
  bool WaitForText(int row, std::string_view text, Millis timeout = kDefaultTimeout);

  // The screen, rows and columns from 1.
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::string RowText(int row) const;  // every column, UTF-8
  std::string ScreenText() const;      // all rows, trailing blanks cut: for failure messages
  ScreenCell CellAt(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_screen_; }
  bool alternate_screen_entered() const { return alternate_screen_entered_; }
  int bells() const { return bells_; }
  // Everything the program wrote, as it came.
  const std::string& output() const { return output_; }
  const TerminalModes& modes() const { return modes_; }
  const TerminalPalette& palette() const { return palette_; }
  // The controls and sequences that the emulated terminal passed over without acting on
  // them, each once, as Visible shows them: what it shows may then differ from what the
  // real terminal shows.
  const std::vector<std::string>& passed_over() const { return passed_over_; }

  // Gives the terminal a new size; the program gets SIGWINCH.
  void Resize(int rows, int columns);
  // Sends a signal to the program; false when it has already been reaped.
  bool Kill(int signal);
  // Closes the terminal, as when its window is closed: the kernel hangs up the program's
  // line (SIGHUP). Nothing more is read or sent afterwards.
  void Hangup();
  // The end of the program, or nothing when it still runs after the timeout.
  std::optional<ProcessEnd> WaitExit(Millis timeout = kDefaultTimeout);
  // Until the program has stopped (SIGSTOP and the like) and all it wrote before is shown;
  // false when it ends or still runs after the timeout.
  bool WaitStopped(Millis timeout = kDefaultTimeout);
  bool running() const { return pid_ > 0 && !end_; }

  // What the program left changed in the terminal: empty when the terminal is as it was
  // before the start (primary screen, cursor shown, plain pen, palette and modes as they
  // were, the line settings equal). Checked after the end, or now while it runs.
  std::vector<std::string> RestorationProblems() const;
  const struct termios& termios_at_start() const { return termios_at_start_; }

 private:
  friend struct VTermGlue;  // libvterm's callbacks

  // Waits up to `timeout` for output and feeds all that is there to the terminal.
  std::size_t ReadOutput(Millis timeout);
  void Feed(const char* bytes, std::size_t length);
  // Hands bytes to the terminal, whoever wrote them.
  void Interpret(std::string_view bytes);
  void PassedOver(const std::string& sequence);
  // The pen, and the cursor and pen, as bytes that set them again.
  std::string Pen() const;
  std::string CursorAndPen() const;
  // Notices the end of the program without waiting; then takes in the rest of its output.
  void CheckEnded();
  void DrainAfterEnd();
  void FreeTerminal();

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
  pid_t pid_ = -1;
  int master_fd_ = -1;
  int slave_fd_ = -1;  // kept open so that the line settings outlive the program
  bool output_closed_ = false;
  std::optional<ProcessEnd> end_;
  struct termios termios_at_start_ {};
  std::optional<struct termios> termios_at_end_;
  std::string error_;
  std::string output_;
  TerminalModes modes_;
  TerminalPalette palette_;
  ColourForms colour_forms_;
  // xterm keeps a saved cursor for each screen; libvterm one for both, so a DECSC in the
  // alternate screen would come back when the program leaves it. This is the primary
  // screen's own, taken as the alternate screen is entered.
  std::string primary_cursor_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  bool alternate_screen_entered_ = false;
  int mouse_mode_ = 0;
  int bells_ = 0;
  std::vector<std::string> passed_over_;
};

}  // namespace testing_support
