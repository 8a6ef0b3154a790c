#include "host/terminal/terminal_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>

#include "host/common/machine_time_wait.h"
#include "host/common/utf8.h"
#include "host/seam/write_all.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_display.h"
#include "host/terminal/terminal_input.h"
#include "host/terminal/terminal_type.h"

namespace host {
namespace {

// For a write of the display in progress, and then for the restoring bytes to go out.
constexpr auto kReleaseWait = std::chrono::milliseconds(100);

bool SameFile(int fd, int other_fd) {
  struct stat one = {};
  struct stat other = {};
  return fstat(fd, &one) == 0 && fstat(other_fd, &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

termios RawModes(const termios& original) {
  termios modes = original;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;  // output processing stays on: the plain lines before the takeover need it
}

}  // namespace

TerminalHost::TerminalHost(machine::Clock& clock, std::vector<std::string> environment)
    : TerminalHost(
          clock, std::move(environment),
          std::make_unique<TerminalDisplay>(STDOUT_FILENO, [this] { return AwaitSignal(); })) {}

TerminalHost::TerminalHost(machine::Clock& clock, std::vector<std::string> environment,
                           std::unique_ptr<TerminalDisplay> display)
    : HostBase(clock, std::move(environment), *display), display_(std::move(display)) {}

TerminalHost::~TerminalHost() {
  // The screen model may be gone by now.
  last_words_.Forget();
  display_->Forget();
  Restore();
}

void TerminalHost::KeepFailureReport(std::string lines) {
  failure_report_ = std::move(lines);
  failure_report_shown_ = !last_words_.ScreenTakenOver();
}

bool TerminalHost::FailureReportShown() const {
  return failure_report_shown_ && SameFile(report_fd(), STDOUT_FILENO);
}

bool TerminalHost::OpenFrontEnd(std::string* error) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  std::setlocale(LC_CTYPE, "");  // the terminal's character set, for the glyphs and the keys
  std::optional<TerminalCaps> caps = UsableTerminalType(LocaleIsUtf8(), error);
  if (!caps)
    return false;
  if (tcgetattr(STDIN_FILENO, &original_modes_) != 0) {
    *error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  raw_modes_ = RawModes(original_modes_);
  // TCSANOW keeps what was typed before the start: it belongs in the key queue.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes_) != 0) {
    *error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return false;
  }

  KeyDecoder decoder(LC_GLOBAL_LOCALE);
  AddTerminfoKeys(*caps, &decoder);
  display_->UseTerminal(std::move(*caps));
  TerminalInput::Callbacks callbacks;
  callbacks.key = [this](const std::string& key) { keys_.Push(key); };
  callbacks.room = [this] { return !keys_.Full(); };
  keys_.SetRoomNotice([this] {
    if (input_ != nullptr)
      input_->RoomAgain();
  });
  callbacks.signal = [this] { OnSignalFromInput(); };
  callbacks.closed = [this] {
    SignalWatch::NoteTermination(SIGHUP);
    OnSignalFromInput();
  };
  input_ = std::make_unique<TerminalInput>(STDIN_FILENO, signals_.wake_fd(), std::move(decoder),
                                           std::move(callbacks));
  if (!input_->Start(error)) {
    input_.reset();
    tcsetattr(STDIN_FILENO, TCSANOW, &original_modes_);
    return false;
  }
  return true;
}

void TerminalHost::CloseUnstarted() {
  display_->Restore();
}

void TerminalHost::CloseFrontEnd() {
  input_->Stop();
  input_.reset();
  // The last frame is shown: a terminal without a screen of its own for the program keeps it.
  if (!Terminating())
    display_->PresentLatest();
  const std::string last_words = Terminating() ? std::string() : last_words_.Lines(LocaleIsUtf8());
  last_words_.Forget();
  display_->Restore();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &original_modes_);
  WriteAll(STDOUT_FILENO, last_words);
}

WaitResult TerminalHost::WaitForKey() {
  last_words_.KeyAwaited();
  for (;;) {
    ServiceSignals();
    if (Terminating())
      return WaitResult::kTerminate;
    display_->PresentLatest();
    if (Terminating())
      return WaitResult::kTerminate;
    if (!keys_.Empty())
      return WaitResult::kReady;
    // The program waits only between a successful Start and Restore, so the input runs.
    const TerminalInput::Awaited awaited = input_->AwaitKeys([this] { return !keys_.Empty(); });
    if (awaited == TerminalInput::Awaited::kClosed)
      SignalWatch::NoteTermination(SIGHUP);
    // Nothing was drawn while this thread waited: unless a signal needs the screen again,
    // showing it once more would only hold up the echo of the key.
    if (awaited == TerminalInput::Awaited::kKeys && !ServiceSignals() && !Terminating())
      return WaitResult::kReady;
  }
}

WaitResult TerminalHost::WaitForMachineTime(std::uint64_t machine_micros,
                                            std::uint64_t settle_micros) {
  const auto sleep_for = [this](std::uint64_t micros) {
    const std::uint32_t seen = signal_count_.value();
    // The flag is set before the count moves: a signal that came before `seen` was read
    // shows here.
    if (!Terminating())
      signal_count_.SleepWhile(seen, std::chrono::microseconds(micros));
  };
  return SleepUntilMachineTime(clock_, machine_micros, settle_micros, sleep_for, [this] {
    ServiceSignals();
    return Terminating();
  });
}

void TerminalHost::OnSignalFromInput() {
  signal_count_.Advance();
  input_->Wake();
  if (!Terminating())
    return;
  EndUnlessTheProgramDoes([this] {
    // The main thread may be inside the display right now: only the terminal's own release.
    display_->ReleaseTerminal(kReleaseWait);
    tcsetattr(STDIN_FILENO, TCSANOW, &original_modes_);
  });
}

bool TerminalHost::ServiceSignals() {
  if (!started())
    return false;
  bool any = false;
  if (SignalWatch::TakeStop()) {
    any = true;
    StopProcess();
  }
  if (SignalWatch::TakeContinue()) {
    any = true;
    TakeTerminalAgain();
  }
  if (SignalWatch::TakeResize()) {
    any = true;
    display_->Resized();
  }
  return any;
}

bool TerminalHost::AwaitSignal() {
  for (;;) {
    const std::uint32_t seen = signal_count_.value();
    if (ServiceSignals())
      return !Terminating();
    if (Terminating() || !started())
      return false;
    signal_count_.SleepWhile(seen);
  }
}

void TerminalHost::StopProcess() {
  // A stop asked from outside (Ctrl+Z is a key here): the shell gets its terminal back.
  display_->Suspend();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &original_modes_);
  raise(SIGSTOP);
  SignalWatch::TakeContinue();
  TakeTerminalAgain();
}

void TerminalHost::TakeTerminalAgain() {
  if (display_->taken()) {
    display_->Resume();
  } else {
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes_);
  }
}

}  // namespace host
