// --window started from a terminal where the display it is pointed at cannot be used: no
// server there, a name that is no display, a server that refuses this user, a Wayland socket
// nobody listens on. SDL would fall back to its offscreen driver and the program would run
// unseen; it ends at once instead, says why, and leaves the terminal as it was.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/x_session.h"

namespace testing_support {
namespace {

constexpr std::string_view kRefusal = "scribomata: cannot open the window: ";

// A display number with no server: none that Xvfb -displayfd picks from 0 upwards.
std::string FreeDisplayNumber() {
  for (int number = 150;; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (!std::filesystem::exists(socket) && !std::filesystem::exists(lock))
      return ":" + std::to_string(number);
  }
}

class UnusableDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "window-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program in a terminal with `environment`, expects it to end with status 1 and
  // the refusal with `reason` in it, the terminal as it was and no transcript made.
  void ExpectRefused(const std::vector<std::string>& environment, const std::string& reason) {
    PtySession session;
    PtyOptions options;
    options.program = SCRIBOMATA_BINARY;
    options.args = {"--window", "--audio=none"};
    options.environment = environment;
    options.working_directory = dir_.string();
    ASSERT_TRUE(session.Start(options)) << session.error();
    // The harness's patience: a program that runs on unseen is still running then.
    EXPECT_EQ(session.WaitExit(), Exited(1)) << Visible(session.output());
    const std::string& output = session.output();
    const std::size_t at = output.find(kRefusal);
    ASSERT_NE(at, std::string::npos) << Visible(output);
    EXPECT_NE(output.find(reason, at), std::string::npos) << Visible(output);
    EXPECT_TRUE(session.RestorationProblems().empty())
        << ::testing::PrintToString(session.RestorationProblems());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "PRINTCOL.TXT"));
  }

  std::filesystem::path dir_;
};

TEST_F(UnusableDisplayTest, NoServerAtTheDisplay) {
  const std::string display = FreeDisplayNumber();
  ExpectRefused({"DISPLAY=" + display},
                "the X display '" + display + "' (DISPLAY) cannot be opened");
}

TEST_F(UnusableDisplayTest, DisplayNameThatIsNoDisplay) {
  ExpectRefused({"DISPLAY=garbage"}, "the X display 'garbage' (DISPLAY) cannot be opened");
}

// An X server that takes only the clients with its cookie (as one run by another user, or
// `sudo scribomata --window` with root's own Xauthority), and a wrong cookie shown to it.
TEST_F(UnusableDisplayTest, ServerRefusesTheAuthorisation) {
  if (!ToolInstalled("Xvfb"))
    GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  const std::string server_auth = (dir_ / "server-auth").string();
  const std::string client_auth = (dir_ / "client-auth").string();
  ASSERT_TRUE(WriteXauthority(server_auth, "0123456789abcdef"));
  ASSERT_TRUE(WriteXauthority(client_auth, "fedcba9876543210"));
  VirtualDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(640, 480, &error, server_auth)) << error;
  ExpectRefused({"DISPLAY=" + display.name(), "XAUTHORITY=" + client_auth},
                "the X display '" + display.name() + "' (DISPLAY) cannot be opened");
}

// WAYLAND_DISPLAY names a socket that a compositor left behind: nothing listens on it.
TEST_F(UnusableDisplayTest, DeadWaylandSocket) {
  const std::filesystem::path runtime = dir_ / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (runtime / "wayland-dead").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  close(fd);
  ExpectRefused({"WAYLAND_DISPLAY=wayland-dead", "XDG_RUNTIME_DIR=" + runtime.string()},
                "the Wayland display 'wayland-dead' (WAYLAND_DISPLAY) cannot be reached");
}

}  // namespace
}  // namespace testing_support
