/*
 * Starts programs by fork and exec, and on top of that runs a virtual X server and looks at its
 * windows. ChildProcess holds a long-running program that is waited for or killed later; RunTool
 * runs a short one and returns its output. VirtualDisplay starts Xvfb as such a child and learns
 * its display number through a pipe, and the environment made from that number leads xdotool and
 * import to the server. A captured window passes from import through RunTool to ParsePpm.
 */
#include "support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

constexpr auto kPollSlice = std::chrono::milliseconds(10);
constexpr int kExecFailedStatus = 127;
constexpr int kSignalStatusBase = 128;
constexpr std::size_t kReadChunk = 65536;
constexpr int kMaxColourValue = 255;

std::string NameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are in use.
// exec finds the end of the list by the null pointer.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One number for both ways to end: exit(3) gives 3, a death by SIGKILL (9) gives 128 + 9 = 137.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status))
    return WEXITSTATUS(wait_status);
  return kSignalStatusBase + WTERMSIG(wait_status);
}

// Never negative, because poll takes a negative timeout as leave to wait for ever; a passed
// deadline gives 0, a mere look.
std::chrono::milliseconds Remaining(XClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - XClock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// In the child, after fork: only async-signal-safe calls until exec.
[[noreturn]] void Exec(std::vector<std::string> argv, std::vector<std::string> environment,
                       const std::string& directory, int output_fd, int keep_fd) {
  const int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, STDIN_FILENO);
  const int out = output_fd >= 0 ? output_fd : open("/dev/null", O_WRONLY);
  // Output and error messages share one target. The copies dup2 makes stay open across exec, even
  // where the original is marked close-on-exec.
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  // Clears close-on-exec, so the program finds this descriptor open under the same number.
  if (keep_fd >= 0)
    fcntl(keep_fd, F_SETFD, 0);
  if (!directory.empty() && chdir(directory.c_str()) != 0)
    _exit(kExecFailedStatus);
  // A process group of its own, numbered like the child, lets a kill of -pid reach the processes
  // it starts as well.
  setpgid(0, 0);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(environment);
  execvpe(args[0], args.data(), env.data());
  // Reached only when exec has failed. _exit skips the exit handlers and buffered output inherited
  // from the parent, which exit would run and write a second time.
  _exit(kExecFailedStatus);
}

}  // namespace

bool ToolInstalled(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir.append("/").append(name);
    if (access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

// NAME=value replaces a variable and a bare NAME removes it: {"DISPLAY=:7", "WAYLAND_DISPLAY"}
// yields DISPLAY=:7 and no WAYLAND_DISPLAY. This process's own environment stays as it is.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> names;
  names.reserve(changes.size());
  for (const std::string& change : changes)
    names.push_back(NameOf(change));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (std::find(names.begin(), names.end(), NameOf(text)) == names.end())
      environment.push_back(text);
  }
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos)
      environment.push_back(change);
  }
  return environment;
}

ChildProcess::~ChildProcess() {
  Kill();
}

// True means only that the fork worked: a program that cannot be executed shows later, as status
// 127 from Wait.
bool ChildProcess::Start(const Options& options, std::string* error) {
  int output_fd = -1;
  if (!options.output_path.empty()) {
    output_fd = open(options.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output_fd < 0) {
      *error = "cannot create " + options.output_path + ": " + std::strerror(errno);
      return false;
    }
  }
  pid_ = fork();
  if (pid_ == 0) {
    Exec(options.argv, options.environment, options.working_directory, output_fd,
         options.inherited_fd);
  }
  if (output_fd >= 0)
    close(output_fd);
  if (pid_ < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Looks before it compares the time, so a deadline already passed still gives one check. The
// status is handed out once; afterwards, as with no child at all, the result is empty.
std::optional<int> ChildProcess::Wait(XClock::time_point deadline) {
  if (pid_ < 0)
    return std::nullopt;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The number is free for reuse once the child is reaped, so Kill must not signal it any
      // more.
      pid_ = -1;
      return StatusOf(status);
    }
    if (done < 0 || XClock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(kPollSlice);
  }
}

void ChildProcess::Kill() {
  if (pid_ < 0)
    return;
  // The group may not exist yet if the child has not reached setpgid, hence the second kill for
  // the child itself.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::optional<std::string> RunTool(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment,
                                   XClock::time_point deadline) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0)
    Exec(argv, environment, {}, fds[1], -1);
  // While this process held the writing end, the read below would never see the end of the output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  // The output is read before the child is waited for: a tool that writes more than the pipe holds
  // would otherwise block and never exit.
  std::string output;
  bool in_time = true;
  for (;;) {
    pollfd fd{fds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(Remaining(deadline).count()));
    if (ready == 0) {
      in_time = false;
      break;
    }
    char chunk[kReadChunk];
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    output.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // A late tool must be killed first, or the waitpid below would wait for as long as it runs.
  if (!in_time) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!in_time || StatusOf(status) != 0)
    return std::nullopt;
  return output;
}

bool VirtualDisplay::Start(int width, int height, std::string* error,
                           const std::string& auth_file) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  ChildProcess::Options options;
  // With -displayfd the server picks a free display number itself and writes it to that
  // descriptor, so servers running side by side do not clash. -noreset keeps its state when the
  // last client leaves, as between two runs of xdotool.
  options.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                  "tcp",  "-noreset"};
  if (!auth_file.empty())
    options.argv.insert(options.argv.end(), {"-auth", auth_file});
  options.environment = ChangedEnvironment({});
  options.inherited_fd = fds[1];
  const bool started = server_.Start(options, error);
  // With only the server holding the writing end, its early death ends the read at once instead of
  // after the time limit.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return false;
  }
  // Xvfb writes the number once it listens.
  constexpr auto kStartLimit = std::chrono::seconds(20);
  const auto deadline = XClock::now() + kStartLimit;
  std::string number;
  for (;;) {
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(Remaining(deadline).count())) <= 0)
      break;
    char c = 0;
    // The number ends at the newline: "99\n" becomes the display name ":99".
    if (read(fds[0], &c, 1) != 1 || c == '\n')
      break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    *error = "Xvfb did not start";
    server_.Kill();
    return false;
  }
  name_ = ":" + number;
  return true;
}

std::vector<std::string> VirtualDisplay::ClientEnvironment(std::vector<std::string> changes) const {
  // Without the Wayland variable and a preset SDL driver, a client is left to find this X server
  // by DISPLAY.
  changes.insert(changes.begin(), {"DISPLAY=" + name_, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  return ChangedEnvironment(changes);
}

std::optional<std::string> VirtualDisplay::Xdotool(const std::vector<std::string>& arguments,
                                                   XClock::time_point deadline) const {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunTool(argv, ClientEnvironment(), deadline);
}

// Writes a single entry: the family in two bytes, then address, display number, method name and
// cookie, each behind its length in two bytes, high byte first. The 18 characters of the method
// name are preceded by 0x00 0x12. The cookie goes in as raw bytes.
bool WriteXauthority(const std::string& path, const std::string& cookie) {
  constexpr unsigned kFamilyWild = 0xFFFF;
  constexpr int kByteBits = 8;
  constexpr unsigned kByteMask = 0xFF;
  std::string entry;
  const auto field = [&](const std::string& bytes) {
    entry += static_cast<char>(bytes.size() >> kByteBits & kByteMask);
    entry += static_cast<char>(bytes.size() & kByteMask);
    entry += bytes;
  };
  entry += static_cast<char>(kFamilyWild >> kByteBits);
  entry += static_cast<char>(kFamilyWild & kByteMask);
  field("");  // any address
  field("");  // any display number
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool written = write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  // close comes first in the condition so that it runs even after a failed write.
  return close(fd) == 0 && written;
}

std::optional<Picture> ParsePpm(const std::string& bytes) {
  std::size_t at = 0;
  // The next number of the header; comments run to the end of their line.
  const auto number = [&]() -> std::optional<int> {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n')
          ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at])) != 0) {
        ++at;
      } else {
        break;
      }
    }
    int value = 0;
    bool any = false;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0) {
      value = value * 10 + (bytes[at++] - '0');
      any = true;
    }
    return any ? std::optional<int>(value) : std::nullopt;
  };
  if (bytes.rfind("P6", 0) != 0)
    return std::nullopt;
  at = 2;
  const auto width = number();
  const auto height = number();
  const auto maximum = number();
  // A missing maximum differs from 255 too and is refused here. Larger maxima take two bytes a
  // sample, which the loop below does not read.
  if (!width || !height || maximum != kMaxColourValue || at >= bytes.size())
    return std::nullopt;
  // Just one is skipped, since a first dot with the value 10 or 32 would look like a blank itself.
  ++at;  // the one blank before the dots
  const std::size_t count = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height);
  // `at` is at most the size here, so the subtraction cannot wrap. Bytes beyond the last dot are
  // ignored.
  if (bytes.size() - at < count * 3)
    return std::nullopt;
  Picture picture{*width, *height, std::vector<std::uint32_t>(count)};
  // Packs a dot as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000. The casts to unsigned char keep bytes
  // above 127 from turning negative and filling the upper bits.
  for (std::size_t i = 0; i < count; ++i) {
    const auto red = static_cast<unsigned char>(bytes[at + 3 * i]);
    const auto green = static_cast<unsigned char>(bytes[at + 3 * i + 1]);
    const auto blue = static_cast<unsigned char>(bytes[at + 3 * i + 2]);
    picture.pixels[i] =
        static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
  }
  return picture;
}

std::optional<Picture> CaptureWindow(const VirtualDisplay& display, const std::string& window_id,
                                     XClock::time_point deadline) {
  // A depth of 8 gives the maximum of 255 that ParsePpm insists on; "ppm:-" sends the picture to
  // standard output.
  const auto bytes = RunTool({"import", "-window", window_id, "-depth", "8", "ppm:-"},
                             display.ClientEnvironment(), deadline);
  if (!bytes)
    return std::nullopt;
  return ParsePpm(*bytes);
}

std::optional<std::string> FindWindow(const VirtualDisplay& display,
                                      const std::string& window_class,
                                      XClock::time_point deadline) {
  // A search that fails or finds nothing is repeated, as the window may still be coming up. Of
  // several matches the first line counts.
  while (XClock::now() < deadline) {
    const auto found = display.Xdotool({"search", "--class", window_class}, deadline);
    if (found && !found->empty())
      return found->substr(0, found->find('\n'));
    std::this_thread::sleep_for(kPollSlice);
  }
  return std::nullopt;
}

}  // namespace testing_support
