#pragma once

// A private PulseAudio sound server with one null sink, and a recorder of that sink's
// monitor: what a program plays there comes back as samples with the times they arrived.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// The first of `names` found on PATH, or empty.
inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}

// Starts `argv` with `extra_env` added to this process's environment; stdout to `out_fd`
// (or /dev/null when negative), stderr to `log_path`. The child's pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                   int out_fd, const std::string& log_path) {
  std::vector<std::string> env_texts(extra_env);
  for (char** e = environ; *e != nullptr; ++e)
    env_texts.emplace_back(*e);
  std::vector<char*> env_ptrs;
  for (auto& e : env_texts)
    env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args(argv);
  std::vector<char*> arg_ptrs;
  for (auto& a : args)
    arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

inline void StopProcess(pid_t pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// PulseAudio with a null sink `t` (the default sink), reachable at unix:DIR/native by
// anyone; its runtime and home directories are private to it.
class PulseServer {
 public:
  static constexpr const char* kSink = "t";

  explicit PulseServer(const std::filesystem::path& dir) : dir_(dir) {}
  ~PulseServer() { StopProcess(pid_); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  static bool Installed() {
    return !FindOnPath("pulseaudio").empty() && !FindOnPath("parec").empty() &&
           !FindOnPath("pactl").empty();
  }

  // False (with the server's log in *error) when it does not come up.
  bool Start(std::string* error) {
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "home");
    chmod((dir_ / "run").c_str(), 0700);
    const std::vector<std::string> argv = {
        FindOnPath("pulseaudio"),
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--system=false",
        "--log-target=stderr",
        "-L",
        "module-native-protocol-unix socket=" + (dir_ / "native").string() + " auth-anonymous=1",
        "-L",
        std::string("module-null-sink sink_name=") + kSink + " norewinds=1"};
    pid_ = Spawn(argv, Environment(), -1, log_path());
    if (pid_ < 0) {
      *error = "cannot start pulseaudio";
      return false;
    }
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::exists(dir_ / "native") && Run({"pactl", "info"})) {
        if (Run({"pactl", "set-default-sink", kSink}))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream log(log_path());
    *error = "pulseaudio did not come up:\n" +
             std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return false;
  }

  std::string server() const { return "unix:" + (dir_ / "native").string(); }
  std::string log_path() const { return (dir_ / "pulseaudio.log").string(); }
  // What a client needs to reach this server and no other.
  std::vector<std::string> Environment() const {
    return {"PULSE_SERVER=" + server(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "HOME=" + (dir_ / "home").string()};
  }
  std::vector<std::string> ClientEnvironment() const {
    return {"PULSE_SERVER=" + server(), "SDL_AUDIODRIVER=pulseaudio"};
  }

  // Runs a client tool of the server to its end; true on status 0.
  bool Run(std::vector<std::string> argv) const {
    argv[0] = FindOnPath(argv[0]);
    const pid_t pid = Spawn(argv, Environment(), -1, (dir_ / "client.log").string());
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Records the sink's monitor as mono signed 16-bit samples at `rate_hz`, noting when each
// piece arrived.
class MonitorRecorder {
 public:
  MonitorRecorder(const PulseServer& server, int rate_hz) : rate_hz_(rate_hz) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    const std::vector<std::string> argv = {
        FindOnPath("parec"),
        std::string("--device=") + PulseServer::kSink + ".monitor",
        "--format=s16le",
        "--channels=1",
        "--rate=" + std::to_string(rate_hz),
        "--latency-msec=1",
        "--raw"};
    pid_ = Spawn(argv, server.Environment(), fds[1], "/dev/null");
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~MonitorRecorder() { Stop(); }
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool running() const { return pid_ > 0; }
  int rate_hz() const { return rate_hz_; }

  // Waits until samples flow (the monitor sends silence while nothing plays).
  bool WaitForData(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        if (samples_.size() > static_cast<std::size_t>(rate_hz_ / 10))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Stop() {
    StopProcess(pid_);
    pid_ = -1;
    if (reader_.joinable())
      reader_.join();
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

  // The samples so far as levels in [-1, 1).
  std::vector<double> Levels() const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    out.reserve(samples_.size());
    for (std::int16_t s : samples_)
      out.push_back(s / 32768.0);
    return out;
  }
  // The first sample from `from` on whose level reaches `level`, if one has come.
  std::optional<std::size_t> FirstLoud(double level, std::size_t from) const {
    std::lock_guard lock(mutex_);
    const double threshold = level * 32768.0;
    for (std::size_t i = from; i < samples_.size(); ++i) {
      if (std::abs(static_cast<double>(samples_[i])) >= threshold)
        return i;
    }
    return std::nullopt;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  // When sample `index` reached this process.
  SteadyTime ArrivalOf(std::size_t index) const {
    std::lock_guard lock(mutex_);
    for (const auto& [end, when] : arrivals_) {
      if (index < end)
        return when;
    }
    return arrivals_.empty() ? SteadyTime{} : arrivals_.back().second;
  }
  // The first sample that arrived at or after `time`.
  std::size_t IndexAt(SteadyTime time) const {
    std::lock_guard lock(mutex_);
    std::size_t begin = 0;
    for (const auto& [end, when] : arrivals_) {
      if (when >= time)
        return begin;
      begin = end;
    }
    return begin;
  }

 private:
  void Read() {
    std::vector<char> buffer(4096);
    std::string carry;
    for (;;) {
      const ssize_t n = read(fd_, buffer.data(), buffer.size());
      if (n <= 0)
        return;
      const auto when = std::chrono::steady_clock::now();
      carry.append(buffer.data(), static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      std::size_t i = 0;
      for (; i + 1 < carry.size(); i += 2) {
        samples_.push_back(static_cast<std::int16_t>(
            static_cast<std::uint8_t>(carry[i]) | (static_cast<std::uint8_t>(carry[i + 1]) << 8)));
      }
      carry.erase(0, i);
      arrivals_.emplace_back(samples_.size(), when);
    }
  }

  int rate_hz_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<std::pair<std::size_t, SteadyTime>> arrivals_;  // (end index, arrival)
};

}  // namespace testing_support
