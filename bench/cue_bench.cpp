// The cues of the real program through SDL2 to a private sound server (PulseAudio with a
// null sink): how soon after its key a cue's first sample reaches the server, what the
// program costs in CPU while a cue plays, and how long a cue holds the program compared
// with the clip's own length.
//
// Budgets: first sample 10 ms median after the key; CPU 2 % of one core while a cue plays;
// a cue lasts (ClipLength + 1) / 22222 s.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sound_server.h"
#include "support/audio_analysis.h"

namespace {

using testing_support::MonitorRecorder;
using testing_support::PulseServer;
using Clock = std::chrono::steady_clock;

constexpr int kRecordRateHz = 44100;
constexpr double kOnsetLevel = 0.1;

std::filesystem::path BuildDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
}

// CPU time of every thread of a process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
  double total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr)
    return 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double ns = 0;
    stat >> ns;
    total += ns * 1e-9;
  }
  closedir(dir);
  return total;
}

// The program in a pseudo-terminal, typing in colour 7.
class Program {
 public:
  explicit Program(const PulseServer& server) {
    const std::string binary = (BuildDir() / "scribomata").string();
    work_dir_ = std::filesystem::temp_directory_path() / ("cue-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(work_dir_);
    struct winsize size = {25, 80, 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(work_dir_.c_str()) != 0)
        _exit(127);
      for (const auto& entry : server.ClientEnvironment())
        putenv(strdup(entry.c_str()));
      setenv("TERM", "xterm-256color", 1);
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
      close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_, ignored);
  }

  pid_t pid() const { return pid_; }
  void Send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) < 0)
      return;
  }
  // Reads output until `text` has appeared (true) or `timeout` has passed.
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= end)
        return false;
      Read(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Reads output until some has come; the time it came.
  Clock::time_point WaitForOutput(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    const std::size_t before = output_.size();
    while (output_.size() == before && Clock::now() < end)
      Read(std::chrono::milliseconds(1));
    return Clock::now();
  }
  void Drain(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end)
      Read(std::chrono::milliseconds(5));
  }

 private:
  void Read(std::chrono::milliseconds timeout) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
      return;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0)
      output_.append(buffer, static_cast<std::size_t>(n));
  }

  std::filesystem::path work_dir_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

// The server, the recorder and the program, brought to the typing screen.
struct Rig {
  Rig()
      : dir(std::filesystem::temp_directory_path() /
            ("cue-bench-pulse-" + std::to_string(getpid()))),
        server(dir) {}
  ~Rig() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Start() {
    std::string error;
    if (!PulseServer::Installed())
      return "pulseaudio is not installed";
    if (!server.Start(&error))
      return error;
    recorder = std::make_unique<MonitorRecorder>(server, kRecordRateHz);
    if (!recorder->WaitForData(std::chrono::seconds(5)))
      return "no samples from the monitor";
    program = std::make_unique<Program>(server);
    if (!program->WaitForText("Text color", std::chrono::seconds(10)))
      return "no colour menu";
    program->Send("7");
    if (!program->WaitForText("Color 7", std::chrono::seconds(10)))
      return "no colour 7";
    program->Drain(std::chrono::milliseconds(500));  // the device opens in the background
    return {};
  }
  // The first loud sample that arrived after `since`; its arrival time.
  std::optional<Clock::time_point> Onset(Clock::time_point since,
                                         std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::size_t index = recorder->IndexAt(since);
    while (Clock::now() < end) {
      if (const auto loud = recorder->FirstLoud(kOnsetLevel, index)) {
        return recorder->ArrivalOf(*loud);
      }
      index = recorder->size();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
  }

  std::filesystem::path dir;
  PulseServer server;
  std::unique_ptr<MonitorRecorder> recorder;
  std::unique_ptr<Program> program;
};

double ClipSeconds(const char* name) {
  const auto size = std::filesystem::file_size(BuildDir() / name);
  return static_cast<double>(size - 43) / 22222.0;  // (ClipLength + 1) bytes at 22222 Hz
}

void BM_KeyToFirstSample(benchmark::State& state) {
  Rig rig;
  if (const std::string error = rig.Start(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> delays_ms, echoes_ms;
  char letter = 'a';
  for (auto _ : state) {
    const auto sent = Clock::now();
    rig.program->Send(std::string(1, letter));
    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    const auto echo = rig.program->WaitForOutput(std::chrono::seconds(2));
    const auto onset = rig.Onset(sent, std::chrono::seconds(2));
    if (!onset) {
      state.SkipWithError("a key cue was not heard");
      return;
    }
    const double delay = std::chrono::duration<double>(*onset - sent).count();
    delays_ms.push_back(delay * 1e3);
    echoes_ms.push_back(std::chrono::duration<double, std::milli>(echo - sent).count());
    state.SetIterationTime(delay);
    rig.program->Drain(std::chrono::milliseconds(150));  // past the cue, and a pause
  }
  std::sort(delays_ms.begin(), delays_ms.end());
  std::sort(echoes_ms.begin(), echoes_ms.end());
  state.counters["median_ms"] = delays_ms[delays_ms.size() / 2];
  state.counters["p90_ms"] = delays_ms[delays_ms.size() * 9 / 10];
  state.counters["max_ms"] = delays_ms.back();
  state.counters["echo_median_ms"] = echoes_ms[echoes_ms.size() / 2];
  state.counters["budget_ms"] = 10;
}
BENCHMARK(BM_KeyToFirstSample)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// Enter sounds the return clip; the key after it is echoed only once the cue has ended, so
// the time from Enter to that echo is what the cue holds the program.
void BM_ReturnCue(benchmark::State& state) {
  Rig rig;
  if (const std::string error = rig.Start(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  rig.program->Send("x");
  rig.program->Drain(std::chrono::milliseconds(200));
  double cpu = 0, wall = 0, longest = 0;
  for (auto _ : state) {
    const double cpu_before = ProcessCpuSeconds(rig.program->pid());
    const auto sent = Clock::now();
    rig.program->Send("\r");
    rig.program->WaitForOutput(std::chrono::seconds(2));  // the new line
    rig.program->Drain(std::chrono::milliseconds(1));
    rig.program->Send("y");
    const auto echo = rig.program->WaitForOutput(std::chrono::seconds(3));
    const double held = std::chrono::duration<double>(echo - sent).count();
    cpu += ProcessCpuSeconds(rig.program->pid()) - cpu_before;
    wall += held;
    longest = std::max(longest, held);
    state.SetIterationTime(held);
    rig.program->Drain(std::chrono::milliseconds(100));
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["cpu_budget_percent"] = 2;
  state.counters["clip_s"] = ClipSeconds("102.wav");
  state.counters["held_over_clip"] =
      wall / static_cast<double>(state.iterations()) / ClipSeconds("102.wav");
}
BENCHMARK(BM_ReturnCue)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
