#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The display's only way to the terminal. Beside the writes it keeps what would give the
// terminal back at this moment (the bytes that leave the full screen or end the line still
// owed, the modes to put back), so that another thread can hand the terminal back when the
// program must end and its main thread is too busy to do it. A write and that hand-back
// never mix on the terminal.
class TerminalWriter {
 public:
  struct Restoring {
    std::string bytes;
    std::optional<termios> modes;
  };

  explicit TerminalWriter(int fd) : fd_(fd) {}
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;

  // Writes all of `bytes`; false when the terminal took less or the terminal was released.
  // With `next`, what Release does from then on is `next`, changed in the same step, so
  // that nothing is restored twice or left out.
  bool Write(std::string_view bytes, const Restoring* next = nullptr);
  // Sets the terminal's modes once what was written has gone out.
  void SetModes(const termios& modes);
  void SetRestoring(Restoring next);

  // From any thread: gives the terminal back and lets nothing through afterwards. Waits up
  // to `wait` for a write in progress; when it does not end (the terminal takes nothing)
  // nothing is sent. The restoring bytes themselves get `wait` to go out. True when they
  // did.
  bool Release(std::chrono::milliseconds wait);
  bool released() const { return released_.load(); }

 private:
  int fd_;
  std::timed_mutex mutex_;
  Restoring restoring_;
  std::atomic<bool> released_{false};
};

}  // namespace host
