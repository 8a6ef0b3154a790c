/*
 * Checks a writer that carries ordinary output to a terminal and, at the end, whatever puts the
 * terminal back. A pipe plays the terminal where only bytes matter, a pseudo-terminal where modes
 * do. SetRestoring, or a second argument to Write, records what is owed; the first Release sends
 * it and shuts the writer, so later writes are refused.
 */
#include "host/terminal/terminal_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace host {
namespace {

constexpr std::chrono::milliseconds kWait{50};

class TerminalWriterTest : public ::testing::Test {
 protected:
  // Both ends are non-blocking: Written can stop at an empty pipe, and a test can fill the pipe
  // without hanging.
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Drains the pipe, so each call gives only what came since the last one. With the write end
  // still open, an empty pipe makes read return -1, which ends the loop.
  std::string Written() {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(TerminalWriterTest, ReleaseSendsWhatRestoresOnceAndNothingPassesAfterIt) {
  TerminalWriter writer(fds_[1]);
  EXPECT_TRUE(writer.Write("frame"));
  writer.SetRestoring({"leave", std::nullopt});
  EXPECT_EQ(Written(), "frame");

  EXPECT_TRUE(writer.Release(kWait));
  EXPECT_TRUE(writer.released());
  EXPECT_EQ(Written(), "leave");
  EXPECT_FALSE(writer.Write("late frame"));
  EXPECT_FALSE(writer.Release(kWait));
  EXPECT_EQ(Written(), "");
}

TEST_F(TerminalWriterTest, AWriteChangesWhatRestoresInTheSameStep) {
  TerminalWriter writer(fds_[1]);
  const TerminalWriter::Restoring owed{"half a line\n", std::nullopt};
  writer.Write("line 1\n", &owed);
  const TerminalWriter::Restoring owed_next{"the next\n", std::nullopt};
  writer.Write("half a line\n", &owed_next);
  // Without a second argument the debt stands as the write before left it, so the release sends
  // "the next".
  writer.Write("nothing new");
  EXPECT_EQ(Written(), "line 1\nhalf a line\nnothing new");
  writer.Release(kWait);
  EXPECT_EQ(Written(), "the next\n");
}

// The display may be inside a write to a terminal that takes nothing, or the terminal
// may be full: either way the release gives up after its wait instead of hanging, sends
// nothing, and leaves the file as blocking as it found it.
TEST_F(TerminalWriterTest, ATerminalThatTakesNothingDoesNotHoldTheReleaseUp) {
  const std::string chunk(4096, 'x');
  while (write(fds_[1], chunk.data(), chunk.size()) > 0) {
  }
  // Each end of a pipe has flags of its own: the display's write can now block, while Written
  // still returns when nothing is left.
  const int blocking = fcntl(fds_[1], F_GETFL) & ~O_NONBLOCK;
  ASSERT_EQ(fcntl(fds_[1], F_SETFL, blocking), 0);

  TerminalWriter writer(fds_[1]);
  writer.SetRestoring({"leave", std::nullopt});
  std::atomic<bool> written{false};
  std::thread display([&] {
    writer.Write("frame");
    written = true;
  });
  EXPECT_FALSE(writer.Release(kWait));
  EXPECT_EQ(fcntl(fds_[1], F_GETFL), blocking) << "the shared file's flags were not put back";

  std::string out;
  // Reading makes room for a display thread stuck in its write; joining it without this could
  // hang.
  while (!written) {
    pollfd readable = {fds_[0], POLLIN, 0};
    poll(&readable, 1, static_cast<int>(kWait.count()));
    out += Written();
  }
  display.join();
  out += Written();
  EXPECT_EQ(out.find("leave"), std::string::npos);
}

TEST(TerminalWriterModes, ReleasePutsTheModesBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios original = {};
  ASSERT_EQ(tcgetattr(slave, &original), 0);
  TerminalWriter writer(slave);
  termios raw = original;
  cfmakeraw(&raw);
  writer.SetModes(raw);
  writer.SetRestoring({"", original});
  termios now = {};
  tcgetattr(slave, &now);
  // Raw mode clears echo and line input among the local flags, so a difference here proves
  // SetModes took effect and gives the release something to undo.
  EXPECT_NE(now.c_lflag, original.c_lflag);

  writer.Release(kWait);
  tcgetattr(slave, &now);
  EXPECT_EQ(now.c_lflag, original.c_lflag);
  EXPECT_EQ(now.c_iflag, original.c_iflag);
  EXPECT_EQ(now.c_oflag, original.c_oflag);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace host
