#include "host/terminal/terminal_host.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host/terminal/fake_frame.h"
#include "host/terminal/pty_drain.h"
#include "machine/clock.h"

namespace host {
namespace {

void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t ignored = write(fd, text.data(), text.size());
}

std::string Hex(const std::string& key) {
  std::string out;
  char byte[4];
  for (const unsigned char c : key) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
  }
  return out;
}

// The program side: runs in the child, on the pseudo-terminal.
int RunProgram(int report_fd) {
  machine::RealClock clock;
  TerminalHost terminal(clock, {"NAME=value"});
  std::string error;
  if (!terminal.Start(&error)) {
    Report(report_fd, "start failed: " + error);
    return 1;
  }
  FakeFrame frame;
  frame.PutText(1, 1, "Starting up");
  frame.cursor_row = 2;
  terminal.display().Changed(frame);
  frame.taken_over = true;
  frame.PutText(1, 1, "Full screen");
  frame.cursor_row = 3;
  terminal.display().Present(frame);
  Report(report_fd, "ready");

  std::string keys;
  for (int count = 0; count < 4;) {
    if (terminal.WaitForKey() != WaitResult::kReady) {
      Report(report_fd, "terminated early");
      return 1;
    }
    for (std::string key = terminal.keys().TryPop(); !key.empty(); key = terminal.keys().TryPop()) {
      keys += Hex(key) + " ";
      ++count;
    }
  }
  Report(report_fd, "keys " + keys);

  // Across a stop: waits for one more key.
  while (terminal.keys().Empty()) {
    if (terminal.WaitForKey() != WaitResult::kReady)
      return 1;
  }
  Report(report_fd, "after stop " + Hex(terminal.keys().TryPop()));

  Report(report_fd, "waiting");
  const WaitResult result =
      terminal.WaitForMachineTime(clock.NowMicros() + 60'000'000, clock.NowMicros() + 60'000'000);
  Report(report_fd, std::string(result == WaitResult::kTerminate ? "terminate " : "ready ") +
                        std::to_string(terminal.TerminationStatus()));
  terminal.Restore();
  return 0;
}

constexpr const char* kChildReportFd = "SCRIBOMATA_HOST_TEST_REPORT_FD";
constexpr const char* kBusyMode = "SCRIBOMATA_HOST_TEST_BUSY";
constexpr const char* kOwedLine = "Half a line";

// A program that never waits once it is under way, as when it prints a transcript without
// end: on the full screen it draws frame after frame, in line mode it keeps a line owed.
int RunBusyProgram(int report_fd, bool full_screen) {
  machine::RealClock clock;
  TerminalHost terminal(clock, {});
  std::string error;
  if (!terminal.Start(&error)) {
    Report(report_fd, "start failed: " + error);
    return 1;
  }
  FakeFrame frame;
  frame.PutText(1, 1, "Starting up");
  frame.cursor_row = 2;
  frame.taken_over = full_screen;
  terminal.display().Present(frame);
  Report(report_fd, "ready");
  for (std::uint64_t n = 0;; ++n) {
    frame.PutText(2, 1, full_screen ? "frame " + std::to_string(n) : kOwedLine);
    terminal.display().Changed(frame);
  }
}

// The program's side of the test below, run in a process of its own.
TEST(TerminalHostChild, RunProgram) {
  const char* report_fd = std::getenv(kChildReportFd);
  if (report_fd == nullptr)
    GTEST_SKIP() << "only run by TerminalHost.KeysSignalsAndTheTerminal";
  _exit(RunProgram(std::atoi(report_fd)));
}

TEST(TerminalHostChild, RunBusyProgram) {
  const char* report_fd = std::getenv(kChildReportFd);
  const char* mode = std::getenv(kBusyMode);
  if (report_fd == nullptr || mode == nullptr)
    GTEST_SKIP() << "only run by the TerminalHostBusy tests";
  _exit(RunBusyProgram(std::atoi(report_fd), std::string(mode) == "screen"));
}

class PtyParent {
 public:
  explicit PtyParent(int master) : drain_(master) {}
  std::string output() { return drain_.Output(); }
  // Waits (a while at most) until the output holds `text` after `from`.
  bool WaitForOutput(const std::string& text, std::size_t from = 0) {
    for (int i = 0; i < 1000; ++i) {
      if (output().find(text, from) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  PtyDrain drain_;
};

// What is left when the escape sequences are taken out.
std::string TextOutsideSequences(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text.push_back(bytes[i]);
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E))
        ++i;
    } else if (i + 1 < bytes.size() && (bytes[i + 1] == '(' || bytes[i + 1] == ')')) {
      i += 2;
    } else {
      ++i;
    }
  }
  return text;
}

// One line of the child's report, or "" when none comes in time.
std::string ReadReport(int fd) {
  std::string line;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0)
      return line;
    char c = 0;
    if (read(fd, &c, 1) != 1)
      return line;
    if (c == '\n')
      return line;
    line.push_back(c);
  }
}

TEST(TerminalHost, KeysSignalsAndTheTerminalOnAPseudoTerminal) {
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A fresh process: curses keeps state across a fork that would not be there in the
    // product, where it starts once.
    close(reports[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv(kChildReportFd, std::to_string(reports[1]).c_str(), 1);
    const char* arguments[] = {"host_tests", "--gtest_filter=TerminalHostChild.RunProgram",
                               nullptr};
    execv("/proc/self/exe", const_cast<char**>(arguments));
    _exit(127);
  }
  close(reports[1]);
  termios before = {};
  tcgetattr(master, &before);
  PtyParent terminal(master);

  ASSERT_EQ(ReadReport(reports[0]), "ready");
  EXPECT_TRUE(terminal.WaitForOutput("Full screen"));
  // Ctrl+C and Ctrl+S are keys, not signals or flow control.
  const std::string typed = "a\x1b[A\x03\x13";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(ReadReport(reports[0]), "keys 61 0048 03 13 ");

  const std::size_t before_stop = terminal.output().size();
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(terminal.WaitForOutput("\x1b[?1049l", before_stop))
      << "the screen was not given back";
  const std::size_t before_continue = terminal.output().size();
  kill(child, SIGCONT);
  EXPECT_TRUE(terminal.WaitForOutput("\x1b[?1049h", before_continue))
      << "the screen was not taken again";
  EXPECT_TRUE(terminal.WaitForOutput("Full screen", before_continue)) << "not redrawn";
  ASSERT_EQ(write(master, "z", 1), 1);
  EXPECT_EQ(ReadReport(reports[0]), "after stop 7a");

  EXPECT_EQ(ReadReport(reports[0]), "waiting");
  kill(child, SIGTERM);
  EXPECT_EQ(ReadReport(reports[0]), "terminate 143");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string output = terminal.output();
  const std::size_t line = output.find("Starting up\r\n");
  const std::size_t enter = output.find("\x1b[?1049h");
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(enter, std::string::npos);
  EXPECT_LT(line, enter) << "the start-up line belongs on the normal screen";
  const std::size_t leave = output.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(TextOutsideSequences(output.substr(leave)), "\r") << "something drawn after leaving";
  termios after = {};
  tcgetattr(master, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  close(reports[0]);
  close(master);
}

// A busy program on a pseudo-terminal, ended from outside.
class TerminalHostBusy : public ::testing::Test {
 protected:
  // Starts the program and waits until it is under way.
  void Start(const char* mode) {
    ASSERT_EQ(pipe(reports_), 0);
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(reports_[0]);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv(kChildReportFd, std::to_string(reports_[1]).c_str(), 1);
      setenv(kBusyMode, mode, 1);
      const char* arguments[] = {"host_tests", "--gtest_filter=TerminalHostChild.RunBusyProgram",
                                 nullptr};
      execv("/proc/self/exe", const_cast<char**>(arguments));
      _exit(127);
    }
    close(reports_[1]);
    tcgetattr(master_, &before_);
    terminal_.emplace(master_);
    ASSERT_EQ(ReadReport(reports_[0]), "ready");
  }
  void TearDown() override {
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    terminal_.reset();
    if (master_ >= 0)
      close(master_);
    close(reports_[0]);
  }
  // The wait status, or nothing when the program still runs after a generous while.
  std::optional<int> WaitEnd() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        ended_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  void ExpectModesRestored() {
    termios after = {};
    tcgetattr(master_, &after);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
  }

  int reports_[2] = {-1, -1};
  int master_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  termios before_ = {};
  std::optional<PtyParent> terminal_;
};

TEST_F(TerminalHostBusy, TerminationLeavesTheScreenAndEndsWithTheSignalsStatus) {
  Start("screen");
  ASSERT_TRUE(terminal_->WaitForOutput("frame "));
  kill(child_, SIGTERM);
  const std::optional<int> status = WaitEnd();
  ASSERT_TRUE(status) << "still running after the termination";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status;

  const std::string output = terminal_->output();
  const std::size_t leave = output.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << "the screen was not given back";
  EXPECT_LT(output.rfind("\x1b[?1049h"), leave);
  EXPECT_NE(output.find("\x1b[?25h", leave), std::string::npos) << "the cursor is not shown";
  EXPECT_EQ(TextOutsideSequences(output.substr(leave)), "\r") << "something drawn after leaving";
  ExpectModesRestored();
}

TEST_F(TerminalHostBusy, TerminationBeforeTheScreenIsTakenWritesTheLineOwed) {
  Start("line");
  kill(child_, SIGINT);
  const std::optional<int> status = WaitEnd();
  ASSERT_TRUE(status) << "still running after the termination";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGINT) << *status;
  // The test framework's own lines come first.
  const std::string output = terminal_->output();
  EXPECT_TRUE(output.ends_with(std::string("\nStarting up\r\n") + kOwedLine + "\r\n"))
      << ::testing::PrintToString(output);
  ExpectModesRestored();
}

TEST_F(TerminalHostBusy, ATerminalThatWentAwayEndsTheProgram) {
  Start("screen");
  terminal_.reset();
  close(master_);
  master_ = -1;
  const std::optional<int> status = WaitEnd();
  ASSERT_TRUE(status) << "still running after the hang-up";
  EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGHUP) ||
              (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP))
      << *status;
}

TEST(TerminalHost, StartRefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[0], STDIN_FILENO);
    machine::RealClock clock;
    TerminalHost terminal(clock, {});
    std::string error;
    const bool started = terminal.Start(&error);
    _exit(!started && !error.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalHost, ProgramPathIsTheRunningFileAndEnvironmentIsKept) {
  machine::RealClock clock;
  TerminalHost terminal(clock, {"A=1", "B=2"});
  char expected[4096];
  const ssize_t n = readlink("/proc/self/exe", expected, sizeof expected);
  ASSERT_GT(n, 0);
  EXPECT_EQ(terminal.ProgramPath(), std::string(expected, static_cast<std::size_t>(n)));
  EXPECT_EQ(terminal.environment(), (std::vector<std::string>{"A=1", "B=2"}));
}

}  // namespace
}  // namespace host
