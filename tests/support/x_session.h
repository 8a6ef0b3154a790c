#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Programs on an X server of their own (Xvfb), for the window's end-to-end tests and its
// benchmark: free of GoogleTest, so that both can use it.
namespace testing_support {

using XClock = std::chrono::steady_clock;

// True when `name` is an executable on PATH.
bool ToolInstalled(const std::string& name);

// The process's environment with `changes` applied: NAME=value sets NAME, a bare NAME
// removes it.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes);

// A program of its own: started in a directory, its standard input /dev/null, its output
// (standard output and error together) in a file. Killed and reaped if it still runs when
// this goes.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // the whole environment, NAME=value
    std::string working_directory;         // empty: this process's
    std::string output_path;               // empty: /dev/null
    int inherited_fd = -1;                 // a descriptor the program keeps open
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const Options& options, std::string* error);
  // The exit status (128 + N after signal N) once it has ended, or nothing at `deadline`.
  std::optional<int> Wait(XClock::time_point deadline);
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs a tool to its end and gives its standard output; nothing when it failed or was still
// running at `deadline` (it is killed then).
std::optional<std::string> RunTool(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment,
                                   XClock::time_point deadline);

// Xvfb on a display number that it picks itself (-displayfd), so that tests running side by
// side never share one.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // With `auth_file` (an Xauthority file, see WriteXauthority), the server lets in only
  // the clients that show a cookie of that file.
  bool Start(int width, int height, std::string* error, const std::string& auth_file = {});
  // ":N"
  const std::string& name() const { return name_; }
  // The environment for a client of this display: DISPLAY set, no Wayland, SDL's default
  // driver.
  std::vector<std::string> ClientEnvironment(std::vector<std::string> changes = {}) const;
  // xdotool with these arguments on this display; its output.
  std::optional<std::string> Xdotool(const std::vector<std::string>& arguments,
                                     XClock::time_point deadline) const;

 private:
  ChildProcess server_;
  std::string name_;
};

// Writes an Xauthority file of one MIT-MAGIC-COOKIE-1 entry, good for any display (the
// form xauth writes); `cookie` is its 16 bytes.
bool WriteXauthority(const std::string& path, const std::string& cookie);

// A picture: 0xRRGGBB pixels, row after row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// A binary PPM (P6, 8 bits a colour) as import writes it.
std::optional<Picture> ParsePpm(const std::string& bytes);
// What the window shows now, through ImageMagick's import; "root" is the whole screen.
std::optional<Picture> CaptureWindow(const VirtualDisplay& display, const std::string& window_id,
                                     XClock::time_point deadline);
// The first window of that class, waiting for it to appear.
std::optional<std::string> FindWindow(const VirtualDisplay& display,
                                      const std::string& window_class, XClock::time_point deadline);

}  // namespace testing_support
