// The terminal drawing of arbitrary screens: a screen model driven as the screen fuzzer
// drives it is shown on a terminal display that writes into a memory file. What it sends
// may hold no control of a cell's code, and a terminal emulator fed with it must show the
// model's glyphs and cursor. Several terminal types and both UTF-8 and plain ASCII run.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/cp437.h"
#include "host/terminal/terminal_display.h"
#include "services/screen.h"
#include "support/byte_reader.h"
#include "support/emulated_terminal.h"
#include "support/fuzz_check.h"
#include "support/screen_script.h"
#include "support/terminal_bytes.h"

namespace {

struct TerminalKind {
  const char* term;
  const char* locale;
  bool utf8;
  int rows = 25;  // 24, the common default, hides row 25
};

constexpr TerminalKind kTerminals[] = {
    {"xterm-256color", "C.UTF-8", true},
    {"xterm", "C.UTF-8", true},
    {"linux", "C.UTF-8", true},
    {"xterm-256color", "C", false},
    {"vt100", "C", false},
    {"xterm-256color", "C.UTF-8", true, 24},
};
constexpr std::size_t kTerminalCount = sizeof kTerminals / sizeof kTerminals[0];
constexpr int kColumns = services::Screen::kColumns;
constexpr std::uint8_t kBlinkBit = 0x80;

// What the display wrote since the last look, from a memory file that stands in for the
// terminal.
class CapturedOutput {
 public:
  CapturedOutput() : fd_(memfd_create("terminal", MFD_CLOEXEC)) { FUZZ_CHECK(fd_ >= 0); }
  ~CapturedOutput() { close(fd_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  int fd() const { return fd_; }

  std::string TakeNew() {
    const off_t end = lseek(fd_, 0, SEEK_END);
    FUZZ_CHECK(end >= 0);
    std::string bytes(static_cast<std::size_t>(end - taken_), '\0');
    FUZZ_CHECK(pread(fd_, bytes.data(), bytes.size(), taken_) ==
               static_cast<ssize_t>(bytes.size()));
    taken_ = end;
    return bytes;
  }

 private:
  int fd_;
  off_t taken_ = 0;
};

class Session {
 public:
  explicit Session(const TerminalKind& kind)
      : kind_(kind), terminal_(kind.rows, kColumns, kind.utf8) {}

  // Checks what came since the last look; compares the emulator's screen with the model
  // once the display has taken the whole screen.
  void Check(const services::Screen& screen, const host::TerminalDisplay& display) {
    const std::string bytes = output_.TakeNew();
    if (const char* dump = std::getenv("SCRIBOMATA_FUZZ_DUMP")) {
      // To look at a finding: the bytes sent, appended to the named file.
      if (std::FILE* file = std::fopen(dump, "ab")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
      }
    }
    if (const std::optional<std::string> stray =
            testing_support::FindStrayControl(bytes, kind_.utf8)) {
      std::fprintf(stderr, "TERM=%s %s: %s\n", kind_.term, kind_.locale, stray->c_str());
      FUZZ_CHECK(!"a stray control reached the terminal");
    }
    terminal_.Write(bytes);
    if (screen.TakenOver() && display.taken())
      CompareScreens(screen);
  }

  int output_fd() const { return output_.fd(); }

 private:
  char32_t Shown(std::uint8_t code) const {
    return kind_.utf8 ? host::Cp437ToUnicode(code)
                      : static_cast<char32_t>(static_cast<unsigned char>(host::Cp437ToAscii(code)));
  }

  void CompareScreens(const services::Screen& screen) {
    for (int row = 1; row <= kind_.rows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const host::TextCell cell = screen.Cell(row, column);
        if (terminal_.Glyph(row, column) != Shown(cell.code)) {
          std::fprintf(stderr, "TERM=%s %s: row %d column %d shows U+%04X, the model holds %d\n",
                       kind_.term, kind_.locale, row, column,
                       static_cast<unsigned>(terminal_.Glyph(row, column)), cell.code);
          FUZZ_CHECK(!"the terminal shows another glyph than the model");
        }
        // Blinking shows on what is drawn; a blank may be cleared without it.
        const bool blinks = (cell.attribute & kBlinkBit) != 0;
        if (Shown(cell.code) != U' ' && terminal_.Blink(row, column) != blinks) {
          std::fprintf(stderr, "TERM=%s %s: row %d column %d blink %d, the model's attribute %d\n",
                       kind_.term, kind_.locale, row, column, terminal_.Blink(row, column),
                       cell.attribute);
          FUZZ_CHECK(!"the terminal blinks where the model does not, or the other way");
        }
      }
    }
    if (screen.VisibleCursorRow() > kind_.rows)
      return;  // hidden below the terminal
    FUZZ_CHECK(terminal_.CursorRow() == screen.VisibleCursorRow());
    FUZZ_CHECK(terminal_.CursorColumn() == screen.VisibleCursorColumn());
  }

  const TerminalKind& kind_;
  CapturedOutput output_;
  testing_support::EmulatedTerminal terminal_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::ByteReader reader(data, size);
  const TerminalKind& kind = kTerminals[reader.Byte() % kTerminalCount];
  // The display reads the size from the environment when its output is no terminal.
  setenv("TERM", kind.term, 1);
  setenv("LINES", std::to_string(kind.rows).c_str(), 1);
  setenv("COLUMNS", std::to_string(kColumns).c_str(), 1);
  FUZZ_CHECK(std::setlocale(LC_ALL, kind.locale) != nullptr);

  testing_support::ScreenScript script(reader);
  Session session(kind);
  {
    host::TerminalDisplay display(session.output_fd(), [] { return false; });
    services::Screen screen(display, script.start_row(), script.start_column());
    while (!script.done()) {
      if (script.Step(screen)) {
        display.Present(screen);
        session.Check(screen, display);
      }
    }
    display.Present(screen);
    session.Check(screen, display);
    display.Restore();
    session.Check(screen, display);
  }
  return 0;
}
