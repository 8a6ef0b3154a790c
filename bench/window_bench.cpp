// The program in its window on an X server of its own (Xvfb): the CPU it takes while it
// waits for a key with the cursor blinking, how often its window thread wakes meanwhile, and
// how soon a typed key's echo is in a frame presented; the same wait on a Wayland compositor
// (weston in that Xvfb), where SDL's GL renderer draws. The program's trace
// (SCRIBOMATA_WINDOW_TRACE) times the key's arrival from the X server and each frame it
// presents.
//
// Budgets: idle CPU 0.2 % of one core on X11; the window thread's wake-ups while idle 100 a
// second on either (a 10 ms poll would take that many; the cursor turns 8.75 times a
// second); key to the frame with its echo 16 ms.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/budget_report.h"
#include "support/process_stats.h"
#include "support/wayland_session.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using bench_support::BudgetReport;
using testing_support::ChildProcess;
using testing_support::VirtualDisplay;
using testing_support::WestonSession;
using testing_support::XClock;

constexpr double kIdleCpuBudgetPercent = 0.2;
constexpr double kIdleWakeupBudgetPerSecond = 100;
constexpr const char* kWindowThread = "window";
constexpr int kWestonWidth = 1000;
constexpr int kWestonHeight = 740;
constexpr double kKeyToFrameBudgetMs = 16;
constexpr auto kIdleSpan = std::chrono::seconds(10);
constexpr auto kSettle = std::chrono::seconds(1);
// Longer than a key's cue (the clips are 50 ms at most), so that each key finds the
// program waiting.
constexpr auto kKeyGap = std::chrono::milliseconds(250);
constexpr int kKeys = 30;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPollSlice = std::chrono::milliseconds(5);
constexpr double kPercent = 100;
constexpr double kNanosPerMilli = 1e6;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TraceLine {
  std::string what;  // key, frame or blink
  long long nanos = 0;
};

std::vector<TraceLine> ReadTrace(const fs::path& path) {
  std::vector<TraceLine> lines;
  std::istringstream in(ReadFile(path));
  TraceLine line;
  while (in >> line.what >> line.nanos)
    lines.push_back(line);
  return lines;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Progress(const std::string& what) {
  std::cerr << "window_bench: " << what << "\n";
}

enum class Desktop { kX11, kWayland };

class WindowRun {
 public:
  explicit WindowRun(Desktop desktop) : desktop_(desktop) {}

  bool Start(std::string* error) {
    if (!display_.Start(1024, 768, error))
      return false;
    const bool wayland = desktop_ == Desktop::kWayland;
    if (wayland && !weston_.Start(display_, kWestonWidth, kWestonHeight, error))
      return false;
    dir_ = fs::temp_directory_path() /
           ("window-bench-" + std::to_string(getpid()) + (wayland ? "-wayland" : ""));
    fs::create_directories(dir_);
    ChildProcess::Options options;
    options.argv = {SCRIBOMATA_BINARY, "--window", "--audio=none"};
    const std::string trace_variable = "SCRIBOMATA_WINDOW_TRACE=" + trace();
    options.environment = wayland ? weston_.ClientEnvironment({trace_variable})
                                  : display_.ClientEnvironment({trace_variable});
    options.working_directory = dir_.string();
    options.output_path = (dir_ / "output").string();
    if (!program_.Start(options, error))
      return false;
    const auto deadline = XClock::now() + kPatience;
    if (!wayland) {
      const auto window = testing_support::FindWindow(display_, "scribomata", deadline);
      if (!window) {
        *error = "no window came up: " + ReadFile(dir_ / "output");
        return false;
      }
      window_ = *window;
    }
    while (ReadFile(trace()).find("frame") == std::string::npos) {
      if (XClock::now() > deadline) {
        *error = "no frame was presented: " + ReadFile(dir_ / "output");
        return false;
      }
      std::this_thread::sleep_for(kPollSlice);
    }
    // On Wayland weston has the X focus and gives the keys to the window it focused.
    return wayland || Xdo({"windowfocus", "--sync", window_});
  }
  ~WindowRun() {
    program_.Kill();
    if (!dir_.empty())
      fs::remove_all(dir_);
  }

  bool Xdo(const std::vector<std::string>& arguments) {
    return display_.Xdotool(arguments, XClock::now() + kPatience).has_value();
  }
  std::string trace() const { return (dir_ / "trace").string(); }
  pid_t pid() const { return program_.pid(); }
  Desktop desktop() const { return desktop_; }

 private:
  Desktop desktop_;
  VirtualDisplay display_;
  WestonSession weston_;
  fs::path dir_;
  ChildProcess program_;
  std::string window_;
};

std::string IdleCpuName(Desktop desktop) {
  return desktop == Desktop::kX11 ? "idle CPU at the typing mark"
                                  : "on weston (Wayland): idle CPU at the typing mark";
}

std::string IdleWakeupName(Desktop desktop) {
  return desktop == Desktop::kX11
             ? "window thread wake-ups at the typing mark"
             : "on weston (Wayland): window thread wake-ups at the typing mark";
}

// CPU while the program waits for the first key of a text: only the cursor blinks. On
// Wayland the figure is the GL driver's too (Mesa's llvmpipe, no GPU here), so it is told,
// not held to the X11 budget.
void MeasureIdle(WindowRun& run, BudgetReport& report) {
  const std::string name = IdleCpuName(run.desktop());
  const std::string wakeup_name = IdleWakeupName(run.desktop());
  std::this_thread::sleep_for(kSettle);
  const std::size_t frames_before = ReadTrace(run.trace()).size();
  const auto cpu_before = bench_support::ProcessCpuTime(run.pid());
  const auto wakeups_before = bench_support::ThreadWakeups(run.pid(), kWindowThread);
  const auto wall_before = XClock::now();
  std::this_thread::sleep_for(kIdleSpan);
  const auto cpu_after = bench_support::ProcessCpuTime(run.pid());
  const auto wakeups_after = bench_support::ThreadWakeups(run.pid(), kWindowThread);
  const auto wall = XClock::now() - wall_before;
  const double seconds = std::chrono::duration<double>(wall).count();
  const std::string note = std::to_string(kIdleSpan.count()) + " s, --audio=none";
  if (!wakeups_before || !wakeups_after) {
    report.Missing(wakeup_name, kIdleWakeupBudgetPerSecond, "/s", "no window thread in /proc");
  } else {
    report.Add(wakeup_name, static_cast<double>(*wakeups_after - *wakeups_before) / seconds,
               kIdleWakeupBudgetPerSecond, "/s", note);
  }
  if (!cpu_before || !cpu_after) {
    report.Missing(name, kIdleCpuBudgetPercent, "%", "no CPU times in /proc");
    return;
  }
  const double cpu_percent =
      std::chrono::duration<double>(*cpu_after - *cpu_before).count() / seconds * kPercent;
  if (run.desktop() == Desktop::kX11) {
    report.Add(name, cpu_percent, kIdleCpuBudgetPercent, "%", note + ", all threads");
  } else {
    report.Reference(name, cpu_percent, "%", note + ", all threads, Mesa's llvmpipe drawing");
  }
  const std::vector<TraceLine> trace = ReadTrace(run.trace());
  const auto frames = static_cast<double>(trace.size() - frames_before);
  report.Reference(run.desktop() == Desktop::kX11 ? "frames presented while idle"
                                                  : "on weston: frames presented while idle",
                   frames / seconds, "/s", "the cursor turns every 8 VGA frames (70 Hz)");
}

// From each key's arrival at the program to the first frame with what the program drew
// after it, and from before xdotool starts to that frame.
void MeasureKeyToFrame(WindowRun& run, BudgetReport& report) {
  const std::string name = "key to the frame with its echo, median";
  const std::string worst_name = "key to the frame with its echo, worst";
  std::vector<double> in_program;
  std::vector<double> from_xdotool;
  for (int i = 0; i < kKeys; ++i) {
    const std::size_t seen = ReadTrace(run.trace()).size();
    timespec sent{};
    clock_gettime(CLOCK_MONOTONIC, &sent);
    const long long sent_nanos = static_cast<long long>(sent.tv_sec) * 1'000'000'000 + sent.tv_nsec;
    if (!run.Xdo({"key", std::string(1, static_cast<char>('a' + i % 26))})) {
      report.Missing(name, kKeyToFrameBudgetMs, "ms", "xdotool failed");
      return;
    }
    const auto deadline = XClock::now() + kPatience;
    std::optional<long long> key;
    std::optional<long long> frame;
    while (!frame && XClock::now() < deadline) {
      const std::vector<TraceLine> trace = ReadTrace(run.trace());
      for (std::size_t at = seen; at < trace.size(); ++at) {
        if (!key && trace[at].what == "key") {
          key = trace[at].nanos;
        } else if (key && trace[at].what == "frame") {
          frame = trace[at].nanos;
          break;
        }
      }
      if (!frame)
        std::this_thread::sleep_for(kPollSlice);
    }
    if (!frame) {
      report.Missing(name, kKeyToFrameBudgetMs, "ms",
                     "no frame came after key " + std::to_string(i));
      return;
    }
    in_program.push_back(static_cast<double>(*frame - *key) / kNanosPerMilli);
    from_xdotool.push_back(static_cast<double>(*frame - sent_nanos) / kNanosPerMilli);
    std::this_thread::sleep_for(kKeyGap);
  }
  const std::string note =
      std::to_string(kKeys) + " keys while typing, key read from X to frame presented";
  report.Add(name, Median(in_program), kKeyToFrameBudgetMs, "ms", note);
  report.Add(worst_name, *std::max_element(in_program.begin(), in_program.end()),
             kKeyToFrameBudgetMs, "ms", note);
  report.Reference("xdotool started to the frame with the echo, median", Median(from_xdotool), "ms",
                   "includes starting xdotool");
}

}  // namespace

int main() {
  BudgetReport report(std::string("The program in a window on Xvfb (") + SCRIBOMATA_BINARY + ")");
  std::string missing;
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!testing_support::ToolInstalled(tool))
      missing = std::string(tool) + " is not installed (scripts/install-deps installs it)";
  }
  {
    WindowRun run(Desktop::kX11);
    std::string error = missing;
    if (missing.empty())
      Progress("starting the window on Xvfb");
    if (!missing.empty() || !run.Start(&error)) {
      report.Missing(IdleCpuName(Desktop::kX11), kIdleCpuBudgetPercent, "%", error);
      report.Missing("key to the frame with its echo, median", kKeyToFrameBudgetMs, "ms", error);
    } else {
      // A colour: the program then waits for the first key of a new text.
      run.Xdo({"type", "12"});
      Progress("idle CPU");
      MeasureIdle(run, report);
      Progress("key to frame");
      MeasureKeyToFrame(run, report);
    }
  }
  if (missing.empty() && !testing_support::ToolInstalled("weston"))
    missing = "weston is not installed (scripts/install-deps installs it)";
  WindowRun run(Desktop::kWayland);
  std::string error = missing;
  if (missing.empty())
    Progress("starting the window on weston");
  if (!missing.empty() || !run.Start(&error)) {
    report.Missing(IdleWakeupName(Desktop::kWayland), kIdleWakeupBudgetPerSecond, "/s", error);
  } else {
    run.Xdo({"type", "12"});
    Progress("idle on Wayland");
    MeasureIdle(run, report);
  }
  report.Print(std::cout);
  return report.AllPassed() ? 0 : 1;
}
