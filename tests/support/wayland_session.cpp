/*
 * Runs weston as a child process inside a virtual X display. Start makes a private runtime
 * directory, launches weston with its socket in it, then waits for three things in turn under one
 * deadline: the socket takes a connection, the output window exists, the window has the focus.
 * Clients find the compositor through an environment built from that same socket name and
 * directory.
 */
#include "support/wayland_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace testing_support {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kPollSlice = std::chrono::milliseconds(20);
constexpr const char* kSocketName = "wayland-test";

// True once something listens on the socket.
bool Answers(const std::string& path) {
  // A connection is tried because the socket's file exists from bind on, while connect succeeds
  // only after listen.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

WestonSession::~WestonSession() {
  // Kill also reaps weston, so it no longer writes into the directory when that is removed.
  weston_.Kill();
  if (!runtime_dir_.empty())
    std::filesystem::remove_all(runtime_dir_);
}

bool WestonSession::Start(const VirtualDisplay& display, int width, int height,
                          std::string* error) {
  std::string pattern = (std::filesystem::temp_directory_path() / "weston-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {  // 0700, as a runtime directory must be
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  // Kept before weston starts, so that the destructor removes the directory when a later step
  // fails.
  runtime_dir_ = pattern;
  socket_ = kSocketName;
  ChildProcess::Options options;
  // No idle time: weston would blank its output after five minutes of no input. No
  // configuration file: the user's weston.ini stays out of it.
  options.argv = {"weston",
                  "--backend=x11-backend.so",
                  "--use-pixman",
                  "--no-config",
                  "--idle-time=0",
                  "--socket=" + socket_,
                  "--width=" + std::to_string(width),
                  "--height=" + std::to_string(height)};
  options.environment = display.ClientEnvironment({"XDG_RUNTIME_DIR=" + runtime_dir_});
  options.output_path = runtime_dir_ + "/weston.log";
  if (!weston_.Start(options, error))
    return false;
  const auto deadline = XClock::now() + kStartLimit;
  while (!Answers(runtime_dir_ + "/" + socket_)) {
    // Wait with the present time looks once without sleeping: a weston that has ended fails the
    // start at once instead of after 30 seconds.
    if (XClock::now() > deadline || weston_.Wait(XClock::now()).has_value()) {
      *error = "weston did not start; its log is " + options.output_path;
      return false;
    }
    std::this_thread::sleep_for(kPollSlice);
  }
  const auto window = FindWindow(display, "weston", deadline);
  if (!window) {
    *error = "weston's output window did not come up";
    return false;
  }
  output_window_ = *window;
  // Keys go to the X window that has the focus: weston's, which hands them to its seat.
  if (!display.Xdotool({"windowfocus", "--sync", output_window_}, deadline)) {
    *error = "weston's output window did not take the focus";
    return false;
  }
  return true;
}

std::vector<std::string> WestonSession::ClientEnvironment(std::vector<std::string> changes) const {
  // A bare name removes the variable: with no DISPLAY a client is not led to the X server instead.
  changes.insert(changes.begin(), {"DISPLAY", "WAYLAND_DISPLAY=" + socket_,
                                   "XDG_RUNTIME_DIR=" + runtime_dir_, "SDL_VIDEODRIVER"});
  return ChangedEnvironment(changes);
}

}  // namespace testing_support
