/*
 * Runs a child program on a pseudo-terminal and judges the host by what comes out of it, by the
 * child's reports and by how it ends. StartChild sets up the terminal and two pipes. Tests type
 * into the master side, send signals, read reports line by line and search the output gathered
 * through PtyParent. The order matters: a test waits for "ready" before it types or signals, notes
 * the output size before a signal whose effect it looks for, and compares the terminal modes after
 * the child has ended. The last two tests construct the host directly, one of them in a forked
 * process.
 */
#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host/seam/key_queue.h"
#include "host/terminal/child/terminal_host_child.h"
#include "host/terminal/pty_drain.h"
#include "machine/clock.h"

namespace host {
namespace {

// execl does not search PATH, so this must be a path that can be opened from the test's working
// directory.
constexpr const char* kChildProgram = SCRIBOMATA_TERMINAL_HOST_CHILD;

class PtyParent {
 public:
  explicit PtyParent(int master) : drain_(master) {}
  std::string output() { return drain_.Output(); }
  // Waits (a while at most) until the output holds `text` after `from`.
  bool WaitForOutput(const std::string& text, std::size_t from = 0) {
    // 1000 looks 10 ms apart: some ten seconds before it gives up.
    for (int i = 0; i < 1000; ++i) {
      // Each look searches the whole output again from the offset, so text that arrived in two
      // pieces is still found.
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
    // The parameters are skipped up to the final byte, and the loop's own step passes that one. In
    // "\x1b[?1049l\r" the index goes from ESC to '?', stops at 'l', and only "\r" is kept.
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E))
        ++i;
    } else if (i + 1 < bytes.size() && (bytes[i + 1] == '(' || bytes[i + 1] == ')')) {
      // A three-byte sequence such as "\x1b(B": two steps here and the loop's one.
      i += 2;
    } else {
      // Taken as ESC and one byte more. An ESC at the very end only moves the index past the size,
      // which ends the loop.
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
    // The ten seconds count for each byte, not for the line. On a timeout, as at the end of the
    // pipe, whatever part of a line has come is returned, so a cut-off report shows up in the
    // failed comparison.
    if (poll(&p, 1, 10'000) <= 0)
      return line;
    char c = 0;
    // One byte at a time, since nothing is kept between calls: a larger read could swallow the
    // start of the next report.
    if (read(fd, &c, 1) != 1)
      return line;
    if (c == '\n')
      return line;
    line.push_back(c);
  }
}

// The pseudo-terminal's modes are `expected` again.
void ExpectModes(int master, const termios& expected) {
  // Asking on the master side gives the modes that the program set on its own side. Only the
  // local, input and output flags are compared.
  termios now = {};
  tcgetattr(master, &now);
  EXPECT_EQ(now.c_lflag, expected.c_lflag);
  EXPECT_EQ(now.c_iflag, expected.c_iflag);
  EXPECT_EQ(now.c_oflag, expected.c_oflag);
}

// The child program in `mode` on a pseudo-terminal of 80 x 25 of its own.
struct Child {
  // Stays -1 when a pipe or the fork fails; callers check it before anything else.
  pid_t pid = -1;
  int master = -1;    // the pseudo-terminal
  int reports = -1;   // the child's lines of report
  int commands = -1;  // the test's word to the child
};

Child StartChild(const char* mode) {
  Child child;
  int reports[2];
  int commands[2];
  if (pipe(reports) != 0)
    return child;
  if (pipe(commands) != 0) {
    close(reports[0]);
    close(reports[1]);
    return child;
  }
  // Descriptors from pipe() stay open across exec under the same numbers, so the child can be told
  // of them as text arguments.
  const std::string report_fd = std::to_string(reports[1]);
  const std::string command_fd = std::to_string(commands[0]);
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  // The child gets the terminal as its standard input, output and error and as its controlling
  // terminal, with the size already set when it begins.
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    // The parent's ends are closed here too; with its own copy of the command pipe's write end the
    // child could never see that pipe end.
    close(reports[0]);
    close(commands[1]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(kChildProgram, kChildProgram, mode, report_fd.c_str(), command_fd.c_str(), nullptr);
    // Reached only when execl fails. _exit keeps the forked copy from running the test program's
    // exit handlers.
    _exit(127);
  }
  // With this copy closed, the death of the child ends the report pipe, and ReadReport returns at
  // once instead of waiting out its time.
  close(reports[1]);
  close(commands[0]);
  child.reports = reports[0];
  child.commands = commands[1];
  return child;
}

void CloseChild(const Child& child) {
  for (const int fd : {child.master, child.reports, child.commands}) {
    if (fd >= 0)
      close(fd);
  }
}

TEST(TerminalHost, KeysSignalsAndTheTerminalOnAPseudoTerminal) {
  const Child started = StartChild(child_program::kProgramMode);
  ASSERT_GE(started.pid, 0);
  const pid_t child = started.pid;
  const int master = started.master;
  const int reports = started.reports;
  termios before = {};
  tcgetattr(master, &before);
  PtyParent terminal(master);

  ASSERT_EQ(ReadReport(reports), "ready");
  EXPECT_TRUE(terminal.WaitForOutput("Full screen"));
  // Ctrl+C and Ctrl+S are keys, not signals or flow control.
  const std::string typed = "a\x1b[A\x03\x13";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // The child reports each key's bytes in hex: 'a' is 61, the up arrow is the extended key 00 48,
  // and Ctrl+C and Ctrl+S are 03 and 13.
  EXPECT_EQ(ReadReport(reports), "keys 61 0048 03 13 ");

  // The search for the leaving sequence starts here, so that earlier output cannot satisfy it.
  const std::size_t before_stop = terminal.output().size();
  kill(child, SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child; without it the call would wait for the
  // child's end.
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
  EXPECT_EQ(ReadReport(reports), "after stop 7a");

  EXPECT_EQ(ReadReport(reports), "waiting");
  kill(child, SIGTERM);
  // 128 + 15, the number of SIGTERM. Here the program hears of the termination as a result,
  // reports it and then exits with 0 by itself.
  EXPECT_EQ(ReadReport(reports), "terminate 143");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string output = terminal.output();
  const std::size_t line = output.find("Starting up\r\n");
  const std::size_t enter = output.find("\x1b[?1049h");
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(enter, std::string::npos);
  EXPECT_LT(line, enter) << "the start-up line belongs on the normal screen";
  // The last one, because the stop above has already left the screen once.
  const std::size_t leave = output.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(TextOutsideSequences(output.substr(leave)), "\r") << "something drawn after leaving";
  ExpectModes(master, before);
  CloseChild(started);
}

// The bytes that wait unread in the terminal whose other side is `master`: its input queue,
// as its program would read it.
class UnreadBytes {
 public:
  explicit UnreadBytes(int master) {
    const char* name = ptsname(master);
    if (name != nullptr)
      line_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~UnreadBytes() {
    if (line_ >= 0)
      close(line_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  UnreadBytes(const UnreadBytes&) = delete;
  UnreadBytes& operator=(const UnreadBytes&) = delete;

  bool open_now() const { return line_ >= 0; }
  std::size_t Now() const {
    int count = 0;
    EXPECT_EQ(ioctl(line_, FIONREAD, &count), 0);
    return static_cast<std::size_t>(count);
  }
  // Once the count has stopped changing: the same in several looks in a row, a while apart.
  std::size_t Settled() const {
    constexpr int kSameLooks = 5;
    constexpr int kMostLooks = 500;
    constexpr auto kApart = std::chrono::milliseconds(20);
    std::size_t last = Now();
    // Five equal looks in a row mean about 100 ms without change, and a different count starts the
    // row anew. After 500 looks, some ten seconds, the latest count is returned even if it still
    // moves.
    for (int same = 0, looks = 0; same < kSameLooks && looks < kMostLooks; ++looks) {
      std::this_thread::sleep_for(kApart);
      const std::size_t now = Now();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }

 private:
  int line_ = -1;
};

// A paste larger than the key queue while the program is busy: with the queue full the host
// leaves the rest in the terminal, and as the program takes keys the rest comes, all of it,
// in order.
TEST(TerminalHost, AFullKeyQueueLeavesThePasteInTheTerminalUntilKeysAreTaken) {
  const Child child = StartChild(child_program::kQueueMode);
  ASSERT_GE(child.pid, 0);
  PtyParent terminal(child.master);
  const UnreadBytes unread(child.master);
  ASSERT_TRUE(unread.open_now());
  ASSERT_EQ(ReadReport(child.reports), "ready");

  std::string paste;
  // The letters run from 'a' to 'z' and round again, so a single lost, doubled or swapped key
  // shows at its place in the comparison.
  for (std::size_t n = 0; n < KeyQueue::kDefaultLimit + child_program::kBeyondTheQueue; ++n)
    paste.push_back(static_cast<char>('a' + n % 26));
  // The terminal may accept only part of the paste in one write.
  for (std::size_t written = 0; written < paste.size();) {
    const ssize_t n = write(child.master, paste.data() + written, paste.size() - written);
    ASSERT_GT(n, 0);
    written += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(ReadReport(child.reports), "full");
  // The settled count is used because bytes may still be on the move when the child reports.
  EXPECT_GT(unread.Settled(), 0U) << "the terminal was read on with the key queue full";

  ASSERT_EQ(write(child.commands, "g", 1), 1);
  const std::string report = ReadReport(child.reports);
  const std::string expected = "keys " + paste;
  // Both ends are given, so a short report is not read past its end; if it is cut off, the
  // difference lies at its length.
  const auto differ = std::mismatch(report.begin(), report.end(), expected.begin(), expected.end());
  EXPECT_TRUE(report == expected) << report.size() << " bytes reported for " << expected.size()
                                  << ", the first difference at "
                                  << (differ.first - report.begin());
  EXPECT_EQ(unread.Now(), 0U);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  CloseChild(child);
}

// A busy program on a pseudo-terminal, ended from outside.
class TerminalHostBusy : public ::testing::Test {
 protected:
  // Starts the program and waits until it is under way.
  void Start(const char* mode) {
    // The members are filled before the first assertion, so TearDown can clean up after a failed
    // start.
    const Child started = StartChild(mode);
    child_ = started.pid;
    master_ = started.master;
    reports_ = started.reports;
    commands_ = started.commands;
    ASSERT_GE(child_, 0);
    tcgetattr(master_, &before_);
    terminal_.emplace(master_);
    ASSERT_EQ(ReadReport(reports_), "ready");
  }
  void TearDown() override {
    // A pid of -1 would make kill address every process it may signal, and one already waited for
    // may belong to another process by now.
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    // The drain works on the master descriptor, so it goes before that is closed.
    terminal_.reset();
    if (master_ >= 0)
      close(master_);
    if (reports_ >= 0)
      close(reports_);
    if (commands_ >= 0)
      close(commands_);
  }
  // The wait status, or nothing when the program still runs after a generous while.
  std::optional<int> WaitEnd() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      // With WNOHANG the call returns 0 while the program runs, and the loop looks again, for
      // about five seconds in all.
      if (waitpid(child_, &status, WNOHANG) == child_) {
        ended_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  void ExpectModesRestored() { ExpectModes(master_, before_); }

  int reports_ = -1;
  int commands_ = -1;
  int master_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  termios before_ = {};
  std::optional<PtyParent> terminal_;
};

TEST_F(TerminalHostBusy, TerminationLeavesTheScreenAndEndsWithTheSignalsStatus) {
  Start(child_program::kBusyScreenMode);
  ASSERT_TRUE(terminal_->WaitForOutput("frame "));
  kill(child_, SIGTERM);
  const std::optional<int> status = WaitEnd();
  ASSERT_TRUE(status) << "still running after the termination";
  // An ordinary exit with 143, not a death by the signal.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status;

  const std::string output = terminal_->output();
  const std::size_t leave = output.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << "the screen was not given back";
  // Had the screen never been taken, rfind would give npos, the largest value, and this would fail
  // as well.
  EXPECT_LT(output.rfind("\x1b[?1049h"), leave);
  EXPECT_NE(output.find("\x1b[?25h", leave), std::string::npos) << "the cursor is not shown";
  EXPECT_EQ(TextOutsideSequences(output.substr(leave)), "\r") << "something drawn after leaving";
  ExpectModesRestored();
}

TEST_F(TerminalHostBusy, TerminationBeforeTheScreenIsTakenWritesTheLineOwed) {
  Start(child_program::kBusyLineMode);
  kill(child_, SIGINT);
  const std::optional<int> status = WaitEnd();
  ASSERT_TRUE(status) << "still running after the termination";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGINT) << *status;
  // The whole output is compared, so even a single escape sequence would fail the test.
  EXPECT_EQ(terminal_->output(),
            std::string("Starting up\r\n") + child_program::kOwedLine + "\r\n");
  ExpectModesRestored();
}

TEST_F(TerminalHostBusy, ATerminalThatWentAwayEndsTheProgram) {
  Start(child_program::kBusyScreenMode);
  terminal_.reset();
  close(master_);
  // Keeps TearDown from closing the same number again.
  master_ = -1;
  const std::optional<int> status = WaitEnd();
  ASSERT_TRUE(status) << "still running after the hang-up";
  // Closing the master hangs up the terminal. The program may turn SIGHUP into exit status 129 or
  // die of it; both count as ended.
  EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGHUP) ||
              (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP))
      << *status;
}

TEST(TerminalHost, StartRefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A forked process takes the pipe as its standard input, so the test program keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[0], STDIN_FILENO);
    machine::RealClock clock;
    TerminalHost terminal(clock, {});
    std::string error;
    const bool started = terminal.Start(&error);
    // The verdict travels in the exit status: 0 only if the start was refused and a reason given.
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
  // readlink writes no terminating zero, so the string is built from the returned length.
  EXPECT_EQ(terminal.ProgramPath(), std::string(expected, static_cast<std::size_t>(n)));
  EXPECT_EQ(terminal.environment(), (std::vector<std::string>{"A=1", "B=2"}));
}

}  // namespace
}  // namespace host
