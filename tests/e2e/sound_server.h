#pragma once

// Private sound servers (PulseAudio, or a PipeWire graph with its Pulse server) with one
// null sink, and a recorder of that sink's monitor: what a program plays there comes back as
// samples with the times they arrived.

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

// A server the program can play at, with a null sink `t` (the default sink) whose monitor a
// Pulse client can record.
class SoundServer {
 public:
  static constexpr const char* kSink = "t";

  virtual ~SoundServer() = default;
  // False (with the server's log in *error) when it does not come up.
  virtual bool Start(std::string* error) = 0;
  // Ends the server, as a user's update or restart of the sound service would.
  virtual void Stop() = 0;
  // What the server's own tools (pactl, parec) need to reach it and no other.
  virtual std::vector<std::string> Environment() const = 0;
  // What the program needs to play there and nowhere else.
  virtual std::vector<std::string> ClientEnvironment() const = 0;
  // The null sink's rate: a recording at it is not resampled.
  virtual int rate_hz() const = 0;
  // How many channels the recorder writes; the first is the one kept.
  virtual int recorder_channels() const { return 1; }
  // A recorder of the monitor of `sink` writing raw signed 16-bit samples at `rate_hz` to its
  // standard output, asking the server for `latency_ms`.
  virtual std::vector<std::string> RecorderCommand(const std::string& sink, int rate_hz,
                                                   int latency_ms) const {
    return {FindOnPath("parec"),
            "--device=" + sink + ".monitor",
            "--format=s16le",
            "--channels=1",
            "--rate=" + std::to_string(rate_hz),
            "--latency-msec=" + std::to_string(latency_ms),
            "--raw"};
  }

  // What a client tool of the server writes, when it ends with status 0.
  std::optional<std::string> Output(std::vector<std::string> argv) const {
    const std::string out = (dir_ / "tool-output").string();
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
      return std::nullopt;
    argv[0] = FindOnPath(argv[0]);
    const pid_t pid = Spawn(argv, Environment(), fd, (dir_ / "client.log").string());
    close(fd);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return std::nullopt;
    }
    return LogText(out);
  }
  // Whether some program plays at the server now (a stream of SDL's pipewire driver counts:
  // pipewire-pulse lists every stream of the graph).
  bool HasPlayer() const {
    const auto players = Output({"pactl", "list", "short", "sink-inputs"});
    return players && !players->empty();
  }

  // Another null sink, `name`, described (and so listed by SDL) as `description`, which
  // takes no spaces; the module's index, to unload it by, or -1.
  int LoadSink(const std::string& name, const std::string& description) const {
    const auto index = Output({"pactl", "load-module", "module-null-sink", "sink_name=" + name,
                               "rate=" + std::to_string(rate_hz()),
                               "sink_properties=device.description=" + description,
                               // A rewind would replace what the monitor already gave.
                               "norewinds=1"});
    return index ? std::atoi(index->c_str()) : -1;
  }
  bool UnloadModule(int index) const {
    return Run({"pactl", "unload-module", std::to_string(index)});
  }

  // Runs a client tool of the server to its end; true on status 0.
  bool Run(std::vector<std::string> argv) const {
    argv[0] = FindOnPath(argv[0]);
    const pid_t pid = Spawn(argv, Environment(), -1, (dir_ / "client.log").string());
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 protected:
  explicit SoundServer(const std::filesystem::path& dir) : dir_(dir) {}

  // Waits until the Pulse server at `socket` answers, then makes a null sink the default
  // (`load_sink`: loads it first).
  bool AwaitPulse(const std::filesystem::path& socket, bool load_sink) const {
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::exists(socket) && Run({"pactl", "info"})) {
        if (load_sink && !SinkPresent() &&
            !Run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kSink,
                  "rate=" + std::to_string(rate_hz())}))
          return false;
        for (int j = 0; j < 100; ++j) {
          if (Run({"pactl", "set-default-sink", kSink}))
            return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool SinkPresent() const { return Run({"pactl", "get-sink-volume", kSink}); }
  static std::string LogText(const std::string& path) {
    std::ifstream log(path);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

// PulseAudio with a null sink `t` (the default sink), reachable at unix:DIR/native by
// anyone; its runtime and home directories are private to it. Start again after Stop is the
// same server back (same socket), as after a restart of the user's sound service.
class PulseServer final : public SoundServer {
 public:
  static constexpr int kRateHz = 44100;  // PulseAudio's default

  explicit PulseServer(const std::filesystem::path& dir) : SoundServer(dir) {}
  ~PulseServer() override { Stop(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  static bool Installed() {
    return !FindOnPath("pulseaudio").empty() && !FindOnPath("parec").empty() &&
           !FindOnPath("pactl").empty();
  }

  bool Start(std::string* error) override {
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
    if (AwaitPulse(dir_ / "native", false))
      return true;
    *error = "pulseaudio did not come up:\n" + LogText(log_path());
    return false;
  }
  void Stop() override {
    StopProcess(pid_);
    pid_ = -1;
  }

  int rate_hz() const override { return kRateHz; }
  std::string server() const { return "unix:" + (dir_ / "native").string(); }
  std::string log_path() const { return (dir_ / "pulseaudio.log").string(); }
  std::vector<std::string> Environment() const override {
    return {"PULSE_SERVER=" + server(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "HOME=" + (dir_ / "home").string()};
  }
  std::vector<std::string> ClientEnvironment() const override {
    return {"PULSE_SERVER=" + server(), "SDL_AUDIODRIVER=pulseaudio"};
  }

 private:
  pid_t pid_ = -1;
};

// A PipeWire graph of its own: a session bus, pipewire, WirePlumber and pipewire-pulse,
// all in a private runtime directory, with a null sink `t` as the default sink. The
// program reaches it through SDL's pulseaudio driver (pipewire-pulse, the usual case on a
// desktop) or SDL's own pipewire driver.
class PipeWireGraph final : public SoundServer {
 public:
  static constexpr int kRateHz = 48000;  // the graph's default

  enum class Path { kPulse, kNative };

  PipeWireGraph(const std::filesystem::path& dir, Path path) : SoundServer(dir), path_(path) {}
  ~PipeWireGraph() override {
    Stop();
    StopProcess(bus_pid_);
  }
  PipeWireGraph(const PipeWireGraph&) = delete;
  PipeWireGraph& operator=(const PipeWireGraph&) = delete;

  static bool Installed() {
    for (const char* tool : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon",
                             "pw-record", "pactl", "stdbuf"}) {
      if (FindOnPath(tool).empty())
        return false;
    }
    return true;
  }
  // WirePlumber watches the login manager's directories and gives up where they are
  // missing, as they are on a machine without systemd: made where they can be.
  static bool LoginDirectoriesReady() {
    std::error_code ignored;
    for (const char* dir : {"/run/systemd/seats", "/run/systemd/sessions", "/run/systemd/users"})
      std::filesystem::create_directories(dir, ignored);
    return std::filesystem::is_directory("/run/systemd/seats") &&
           std::filesystem::is_directory("/run/systemd/sessions") &&
           std::filesystem::is_directory("/run/systemd/users");
  }

  bool Start(std::string* error) override {
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "home");
    chmod((dir_ / "run").c_str(), 0700);
    if (bus_pid_ <= 0) {
      bus_pid_ = Spawn(
          {FindOnPath("dbus-daemon"), "--session", "--nofork", "--nopidfile", "--address=" + bus()},
          {}, -1, (dir_ / "dbus.log").string());
      if (!AwaitPath(dir_ / "bus")) {
        *error = "the session bus did not come up:\n" + LogText((dir_ / "dbus.log").string());
        return false;
      }
    }
    pipewire_pid_ = Spawn({FindOnPath("pipewire")}, Environment(), -1, log_path("pipewire"));
    if (!AwaitPath(dir_ / "run" / "pipewire-0")) {
      *error = "pipewire did not come up:\n" + LogText(log_path("pipewire"));
      return false;
    }
    wireplumber_pid_ =
        Spawn({FindOnPath("wireplumber")}, Environment(), -1, log_path("wireplumber"));
    pulse_pid_ = Spawn({FindOnPath("pipewire-pulse")}, Environment(), -1, log_path("pulse"));
    if (AwaitPulse(dir_ / "run" / "pulse" / "native", true) && AwaitDefaultSink())
      return true;
    *error = "pipewire-pulse or WirePlumber did not come up:\n" + LogText(log_path("pipewire")) +
             LogText(log_path("wireplumber")) + LogText(log_path("pulse"));
    return false;
  }
  // The graph's three servers; the session bus stays, as a desktop's does.
  void Stop() override {
    StopProcess(pulse_pid_);
    StopProcess(wireplumber_pid_);
    StopProcess(pipewire_pid_);
    pulse_pid_ = wireplumber_pid_ = pipewire_pid_ = -1;
  }

  std::vector<std::string> Environment() const override {
    return {"XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "HOME=" + (dir_ / "home").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "home" / ".config").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus(),
            "PULSE_SERVER=unix:" + (dir_ / "run" / "pulse" / "native").string(),
            "PIPEWIRE_RUNTIME_DIR=" + (dir_ / "run").string()};
  }
  std::vector<std::string> ClientEnvironment() const override {
    if (path_ == Path::kPulse) {
      return {"PULSE_SERVER=unix:" + (dir_ / "run" / "pulse" / "native").string(),
              "SDL_AUDIODRIVER=pulseaudio"};
    }
    return {"PIPEWIRE_RUNTIME_DIR=" + (dir_ / "run").string(), "SDL_AUDIODRIVER=pipewire"};
  }
  // PipeWire's own recorder: it is handed every cycle of the graph as the cycle runs, whatever
  // latency it asked for, where a Pulse client gets its samples a whole latency at a time.
  // Its standard output is a buffered stream, which would hold them back in 4 KiB pieces.
  // It records both channels of the stereo sink, which the program's mono stream fills
  // alike: mixed down to one, they would add up to 3 dB more than the program played.
  int recorder_channels() const override { return 2; }
  std::vector<std::string> RecorderCommand(const std::string& sink, int rate_hz,
                                           int latency_ms) const override {
    return {FindOnPath("stdbuf"),
            "-o0",
            FindOnPath("pw-record"),
            "--target",
            sink,
            "-P",
            "{ stream.capture.sink = true }",
            "--latency",
            std::to_string(latency_ms) + "ms",
            "--rate",
            std::to_string(rate_hz),
            "--channels",
            std::to_string(recorder_channels()),
            "--format",
            "s16",
            "-"};
  }
  int rate_hz() const override { return kRateHz; }
  Path path() const { return path_; }
  std::string log_path(const std::string& server) const {
    return (dir_ / (server + ".log")).string();
  }

 private:
  std::string bus() const { return "unix:path=" + (dir_ / "bus").string(); }
  static bool AwaitPath(const std::filesystem::path& path) {
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::exists(path))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // WirePlumber names the default sink for PipeWire's own clients once it has linked the
  // null sink in; until then a native client has nowhere to go.
  bool AwaitDefaultSink() const {
    for (int i = 0; i < 300; ++i) {
      if (DefaultSinkIsOurs())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool DefaultSinkIsOurs() const {
    const auto sink = Output({"pactl", "get-default-sink"});
    return sink && *sink == kSink + std::string("\n");
  }

  Path path_;
  pid_t bus_pid_ = -1;
  pid_t pipewire_pid_ = -1;
  pid_t wireplumber_pid_ = -1;
  pid_t pulse_pid_ = -1;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Records the sink's monitor as mono signed 16-bit samples at `rate_hz`, noting when each
// piece arrived. The recorder asks the server for `latency_ms`: on PipeWire a small one sets
// the graph's cycle for everyone, so a recorder that is to leave the cycle to the program
// asks for a large one.
class MonitorRecorder {
 public:
  MonitorRecorder(const SoundServer& server, int rate_hz, int latency_ms = 1,
                  const std::string& sink = SoundServer::kSink)
      : rate_hz_(rate_hz), channels_(server.recorder_channels()) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    const auto argv = server.RecorderCommand(sink, rate_hz, latency_ms);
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
  // The samples from `from` on.
  std::vector<double> LevelsFrom(std::size_t from) const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (std::size_t i = from; i < samples_.size(); ++i)
      out.push_back(samples_[i] / 32768.0);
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
  // When sample `index` went through the sink by the recording's own clock: its place in
  // the stream after the earliest delivery of the pieces that arrived within half a second
  // of it (the graph's cycle may change, and a change leaves a gap). On PipeWire the monitor
  // hands on a cycle's samples in the next cycle, so this is the cycle in which the graph
  // took the sample from its player.
  SteadyTime PlayedAt(std::size_t index) const {
    const SteadyTime arrival = ArrivalOf(index);
    constexpr auto kNear = std::chrono::milliseconds(500);
    std::lock_guard lock(mutex_);
    std::optional<SteadyTime> origin;
    for (const auto& [end, when] : arrivals_) {
      if (when < arrival - kNear || when > arrival + kNear)
        continue;
      const auto start = when - SamplesTime(end);
      if (!origin || start < *origin)
        origin = start;
    }
    return origin ? *origin + SamplesTime(index) : arrival;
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
      const auto frame = static_cast<std::size_t>(2 * channels_);
      std::size_t i = 0;
      for (; i + frame <= carry.size(); i += frame) {
        samples_.push_back(static_cast<std::int16_t>(
            static_cast<std::uint8_t>(carry[i]) | (static_cast<std::uint8_t>(carry[i + 1]) << 8)));
      }
      carry.erase(0, i);
      arrivals_.emplace_back(samples_.size(), when);
    }
  }

  std::chrono::steady_clock::duration SamplesTime(std::size_t count) const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(count) / rate_hz_));
  }

  int rate_hz_;
  int channels_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<std::pair<std::size_t, SteadyTime>> arrivals_;  // (end index, arrival)
};

}  // namespace testing_support
