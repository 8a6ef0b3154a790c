// The cues of the real program through SDL2 to a private sound server with a null sink
// (PulseAudio; a PipeWire graph through pipewire-pulse and through SDL's pipewire driver):
// how soon after its key a cue's first sample goes through the sink, whether every cue comes
// whole and faithful, in one run and in fifty runs in a row, what the program costs in CPU
// while a cue plays, and how long a cue holds the program compared with the clip's own
// length.
//
// Budgets: a key's cue at PulseAudio 2 ms median; at PipeWire 4 ms median and 6.5 ms at
// most through pipewire-pulse, 6 ms median through SDL's pipewire driver, with a recorder
// beside it that asks for 40 ms (so the program sets the graph's cycle); every cue faithful,
// every run heard; CPU 2 % of one core while a cue plays; a cue lasts (ClipLength + 1) /
// 22222 s.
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

#include "e2e/cue_check.h"
#include "e2e/cue_run.h"
#include "e2e/sound_server.h"
#include "support/audio_analysis.h"

namespace {

using testing_support::MonitorRecorder;
using testing_support::PipeWireGraph;
using testing_support::PulseServer;
using testing_support::SoundServer;
using Clock = std::chrono::steady_clock;

using testing_support::kOnsetLevel;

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
  explicit Program(const SoundServer& server) {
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

// Where the program plays: a PulseAudio server, or a PipeWire graph reached through
// pipewire-pulse or through SDL's pipewire driver.
enum class Server { kPulseAudio, kPipeWirePulse, kPipeWireNative };

// On PipeWire the recorder asks for a long latency, so that the graph's cycle is the one the
// program asks for, as on a quiet desktop.
constexpr int kPulseRecorderLatencyMs = 1;
constexpr int kPipeWireRecorderLatencyMs = 40;

// The server, the recorder and the program, brought to the typing screen.
struct Rig {
  explicit Rig(Server kind)
      : dir(std::filesystem::temp_directory_path() /
            ("cue-bench-server-" + std::to_string(getpid()))) {
    switch (kind) {
      case Server::kPulseAudio:
        server = std::make_unique<PulseServer>(dir);
        break;
      case Server::kPipeWirePulse:
        server = std::make_unique<PipeWireGraph>(dir, PipeWireGraph::Path::kPulse);
        break;
      case Server::kPipeWireNative:
        server = std::make_unique<PipeWireGraph>(dir, PipeWireGraph::Path::kNative);
        break;
    }
    recorder_latency_ms =
        kind == Server::kPulseAudio ? kPulseRecorderLatencyMs : kPipeWireRecorderLatencyMs;
    installed = kind == Server::kPulseAudio
                    ? PulseServer::Installed()
                    : PipeWireGraph::Installed() && PipeWireGraph::LoginDirectoriesReady();
  }
  ~Rig() {
    program.reset();
    recorder.reset();
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The server and its recorder.
  std::string StartServer() {
    std::string error;
    if (!installed)
      return "the sound server is not installed";
    if (!server->Start(&error))
      return error;
    recorder = std::make_unique<MonitorRecorder>(*server, server->rate_hz(), recorder_latency_ms);
    if (!recorder->WaitForData(std::chrono::seconds(5)))
      return "no samples from the monitor";
    std::filesystem::create_directories(WorkDir());
    return {};
  }
  std::filesystem::path WorkDir() const { return dir / "work"; }
  // The server, its recorder and the program at the typing screen.
  std::string Start() {
    if (std::string error = StartServer(); !error.empty())
      return error;
    program = std::make_unique<Program>(*server);
    if (!program->WaitForText("Text color", std::chrono::seconds(10)))
      return "no colour menu";
    program->Send("7");
    if (!program->WaitForText("Color 7", std::chrono::seconds(10)))
      return "no colour 7";
    program->Drain(std::chrono::milliseconds(500));  // the device opens in the background
    return {};
  }
  struct Onset {
    Clock::time_point arrived;  // at the recorder
    Clock::time_point played;   // through the sink, by the recording's clock
  };
  // The first loud sample that arrived after `since`.
  std::optional<Onset> FirstOnset(Clock::time_point since, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::size_t index = recorder->IndexAt(since);
    while (Clock::now() < end) {
      if (const auto loud = recorder->FirstLoud(kOnsetLevel, index)) {
        // The pieces around it, which put it in time, come with the next cycles.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return Onset{recorder->ArrivalOf(*loud), recorder->PlayedAt(*loud)};
      }
      index = recorder->size();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
  }

  std::filesystem::path dir;
  std::unique_ptr<SoundServer> server;
  bool installed = false;
  int recorder_latency_ms = kPulseRecorderLatencyMs;
  std::unique_ptr<MonitorRecorder> recorder;
  std::unique_ptr<Program> program;
};

// The budgets of a key's cue: at PulseAudio its arrival; at PipeWire the cycle that takes
// it, through pipewire-pulse and through SDL's pipewire driver.
struct Budget {
  double median_ms;
  double max_ms;
};
Budget KeyBudget(Server kind) {
  switch (kind) {
    case Server::kPulseAudio:
      return {2, 10};
    case Server::kPipeWirePulse:
      return {4, 6.5};
    case Server::kPipeWireNative:
      break;
  }
  return {6, 10};
}

double ClipSeconds(const char* name) {
  const auto size = std::filesystem::file_size(BuildDir() / name);
  return static_cast<double>(size - 43) / 22222.0;  // (ClipLength + 1) bytes at 22222 Hz
}

// At PulseAudio the time a cue's first sample reached the recorder (at 1 ms latency); at
// PipeWire the time of the graph's cycle that took it from the program, by the recording's
// own clock (the monitor hands a cycle on in the next one: monitor_median_ms). Every cue is
// then held against its clip: faithful_keys counts those whole, in shape and level, with
// no spike, gap or sound around them.
void BM_KeyToFirstSample(benchmark::State& state, Server kind) {
  Rig rig(kind);
  if (const std::string error = rig.Start(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> delays_ms, monitor_ms, echoes_ms;
  std::vector<Clock::time_point> sent_at;
  char letter = 'a';
  for (auto _ : state) {
    const auto sent = Clock::now();
    sent_at.push_back(sent);
    rig.program->Send(std::string(1, letter));
    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    const auto echo = rig.program->WaitForOutput(std::chrono::seconds(2));
    const auto onset = rig.FirstOnset(sent, std::chrono::seconds(2));
    if (!onset) {
      state.SkipWithError("a key cue was not heard");
      return;
    }
    const auto played = kind == Server::kPulseAudio ? onset->arrived : onset->played;
    const double delay = std::chrono::duration<double>(played - sent).count();
    delays_ms.push_back(delay * 1e3);
    monitor_ms.push_back(std::chrono::duration<double, std::milli>(onset->arrived - sent).count());
    echoes_ms.push_back(std::chrono::duration<double, std::milli>(echo - sent).count());
    state.SetIterationTime(delay);
    rig.program->Drain(std::chrono::milliseconds(150));  // past the cue, and a pause
  }
  const auto clip = testing_support::PlayedClip((BuildDir() / "101.wav").string());
  const std::size_t first = rig.recorder->IndexAt(sent_at.front());
  const auto recording = rig.recorder->LevelsFrom(first);
  std::size_t faithful = 0, previous_end = 0;
  double lowest_correlation = 1, largest_residual = 0;
  for (std::size_t n = 0; n < sent_at.size(); ++n) {
    const std::size_t from = std::max(rig.recorder->IndexAt(sent_at[n]) - first, previous_end);
    const std::size_t to =
        n + 1 < sent_at.size() ? rig.recorder->IndexAt(sent_at[n + 1]) - first : recording.size();
    const auto check =
        testing_support::CheckCue(recording, rig.recorder->rate_hz(), clip, from, to);
    faithful += testing_support::Faithful(check) ? 1 : 0;
    if (!testing_support::Faithful(check))
      std::fprintf(stderr, "key at %zu: %s\n", from, testing_support::Describe(check).c_str());
    lowest_correlation = std::min(lowest_correlation, check.correlation);
    largest_residual = std::max(largest_residual, check.residual);
    previous_end = std::max(previous_end, check.end);
  }
  std::sort(delays_ms.begin(), delays_ms.end());
  std::sort(monitor_ms.begin(), monitor_ms.end());
  std::sort(echoes_ms.begin(), echoes_ms.end());
  state.counters["median_ms"] = delays_ms[delays_ms.size() / 2];
  state.counters["p90_ms"] = delays_ms[delays_ms.size() * 9 / 10];
  state.counters["max_ms"] = delays_ms.back();
  state.counters["monitor_median_ms"] = monitor_ms[monitor_ms.size() / 2];
  state.counters["echo_median_ms"] = echoes_ms[echoes_ms.size() / 2];
  state.counters["faithful_keys"] = static_cast<double>(faithful);
  state.counters["lowest_correlation"] = lowest_correlation;
  state.counters["largest_residual"] = largest_residual;
  const Budget budget = KeyBudget(kind);
  state.counters["budget_median_ms"] = budget.median_ms;
  state.counters["budget_max_ms"] = budget.max_ms;
  if (faithful != sent_at.size())
    state.SkipWithError("a key cue was not faithful to its clip");
}
BENCHMARK_CAPTURE(BM_KeyToFirstSample, PulseAudio, Server::kPulseAudio)
    ->UseManualTime()
    ->Iterations(90)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyToFirstSample, PipeWirePulse, Server::kPipeWirePulse)
    ->UseManualTime()
    ->Iterations(90)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyToFirstSample, PipeWireNative, Server::kPipeWireNative)
    ->UseManualTime()
    ->Iterations(90)
    ->Unit(benchmark::kMillisecond);

// Runs in a row, each a new program with several keys (a key, Enter, two keys), all at one
// server: runs_heard counts the runs whose every cue came, whole and faithful.
void BM_RunsHeard(benchmark::State& state, Server kind) {
  Rig rig(kind);
  if (const std::string error = rig.StartServer(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto keys = testing_support::SeveralKeys(BuildDir().string());
  std::size_t heard = 0, cues = 0, cues_faithful = 0;
  double run_seconds = 0;
  for (auto _ : state) {
    const auto begun = Clock::now();
    const auto run =
        testing_support::RunCues(*rig.server, *rig.recorder, keys, rig.WorkDir().string());
    run_seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    state.SetIterationTime(run_seconds);
    if (!run.error.empty()) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    heard += testing_support::AllFaithful(run) ? 1 : 0;
    for (const auto& cue : run.cues) {
      ++cues;
      cues_faithful += testing_support::Faithful(cue.check) ? 1 : 0;
    }
    if (!testing_support::AllFaithful(run))
      std::fprintf(stderr, "run %zu:\n%s", cues / keys.size(), Describe(run).c_str());
  }
  state.counters["runs"] = static_cast<double>(state.iterations());
  state.counters["runs_heard"] = static_cast<double>(heard);
  state.counters["cues"] = static_cast<double>(cues);
  state.counters["cues_faithful"] = static_cast<double>(cues_faithful);
  if (static_cast<benchmark::IterationCount>(heard) != state.iterations())
    state.SkipWithError("a run did not sound every cue faithfully");
}
BENCHMARK_CAPTURE(BM_RunsHeard, PulseAudio, Server::kPulseAudio)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunsHeard, PipeWirePulse, Server::kPipeWirePulse)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunsHeard, PipeWireNative, Server::kPipeWireNative)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// Enter sounds the return clip; the key after it is echoed only once the cue has ended, so
// the time from Enter to that echo is what the cue holds the program.
void BM_ReturnCue(benchmark::State& state) {
  Rig rig(Server::kPulseAudio);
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
