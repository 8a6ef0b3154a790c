// The real program in a pseudo-terminal, measured as a user meets it: the echo of a key
// beside a raw `cat` echo and nano's through the same kind of terminal, on each of several
// TERMs, the bytes each typed character costs and the system calls between a key's read and
// its echo, the CPU and the system calls of every thread that a typed key costs beside
// nano's, the CPU and the wake-ups while it waits, the CPU while a cue plays, the time to
// its first full frame beside nano's, its peak memory (also with a large paste waiting), and
// a viewer step on a long transcript.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sound_server.h"
#include "services/shared_variables.h"
#include "support/budget_report.h"
#include "support/headless_host.h"
#include "support/long_transcript.h"
#include "support/process_stats.h"
#include "support/pty_session.h"
#include "support/raw_pty.h"
#include "support/syscall_trace.h"

namespace {

namespace fs = std::filesystem;
using bench_support::BudgetReport;
using bench_support::Millis;
using bench_support::RawPty;
using bench_support::SteadyClock;
using Micros = std::chrono::duration<double, std::micro>;
using MillisF = std::chrono::duration<double, std::milli>;

// Budgets.
constexpr double kEchoRatioBudget = 1.1;
constexpr double kBytesPerCharacterBudget = 10;
constexpr double kEchoSyscallsBudget = 3;  // the read, the transcript write, the terminal write
constexpr double kIdleCpuBudgetPercent = 0.1;
constexpr double kIdleWakeUpsAllowed = 5;  // "none while nothing happens", give or take a few
constexpr double kCueCpuBudgetPercent = 2;
constexpr double kFirstFrameRatioToNano = 2;
constexpr double kNanoFirstFrameReferenceMs = 2.5;
constexpr double kPeakMemoryWithAudioMiB = 10;
constexpr double kPeakMemoryWithoutAudioMiB = 4;
constexpr double kPasteMemoryMiB = 1;  // what a large paste may add
constexpr double kViewerStepBudgetMs = 5;
constexpr double kKeyClipBudgetMs = 50;
constexpr double kReturnClipBudgetMs = 350;

// How much is measured.
constexpr int kEchoRounds = 5;
constexpr int kEchoKeysPerRound = 100;
constexpr int kTracedKeys = 20;
constexpr auto kIdleWindow = std::chrono::seconds(10);
constexpr int kReturnCues = 8;
constexpr int kStarts = 15;
constexpr int kViewerSteps = 10;
constexpr std::size_t kPasteBytes = 10'000'000;

// Waits.
constexpr Millis kStartTimeout{10000};
constexpr Millis kEchoTimeout{2000};
// After an echo's first byte, or the mark: the rest of what the same key draws comes sooner.
constexpr Millis kEchoSettle{3};
// After each key's echo (the program's: its mark), the quiet the benchmark waits for before
// it goes on, as ptybench.py does and as people type (slower than a cue and its mark): each
// echoer meets its next key after the same quiet, and the benchmark after the same sleep.
// Typed at once in turns, the program answered sooner than it does for a person: its mark
// came a few milliseconds before its next key, while cat and nano had been quiet a turn.
constexpr Millis kQuietBeforeKey{60};
constexpr Millis kSettle{1000};
// Beyond a clip's length, before the program counts as done with the cue.
constexpr Millis kCueMargin{30};
// A paste is offered until the terminal has taken nothing for this long.
constexpr Millis kPastePatience{2000};

// The program as the benchmark drives it.
constexpr const char* kTitle = "<< Scribomata >>";
constexpr const char* kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
constexpr const char* kTypingPrompt = "Write a text to continue.";
constexpr const char* kViewerStatus = "Press R to reset";
constexpr const char* kColourKey = "7";
constexpr const char* kSaveKey = "@";
constexpr const char* kEscKey = "\x1b";
constexpr const char* kEnterKey = "\r";
constexpr char kMark = '_';
constexpr int kRows = 25;
constexpr int kLastTextRow = 23;

// The sound card's clips: byte 43 on is played, at the rate of the time constant that the
// program derives from 22050 samples a second.
constexpr std::uintmax_t kClipDataOffset = 43;
constexpr int kSampleRateHz = 22050;
constexpr int kTimeConstantBase = 256;
constexpr double kMicrosPerSecond = 1e6;

constexpr double kBytesPerMiB = 1024;  // VmHWM is in KiB
constexpr double kPercent = 100;

// The terminals the echo is measured on; the rest of the benchmark uses the first.
const char* const kEchoTerms[] = {"xterm-256color", "tmux-256color", "screen-256color", "linux",
                                  "vt100"};
const std::string kDefaultTerm = kEchoTerms[0];

// nano as a user starts it, but blind to any configuration, with a file of its own.
constexpr const char* kNanoFile = "scribble.txt";
constexpr const char* kNanoFrameText = "Exit";
constexpr const char* kNanoDiscardKey = "n";

// What strace shows of each string: enough for a whole frame of echo.
constexpr const char* kTracedStringLength = "1024";

// Variables the program may need to find a sound server; the rest is a clean terminal.
const char* const kPassedVariables[] = {
    "PATH", "HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER", "SDL_AUDIODRIVER", "AUDIODEV"};

// The passed variables, then `audio` (what reaches the benchmark's own sound server), whose
// entries win.
std::vector<std::string> PassedVariables(const std::vector<std::string>& audio) {
  std::vector<std::string> entries;
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name))
      entries.push_back(std::string(name) + "=" + value);
  }
  entries.insert(entries.end(), audio.begin(), audio.end());
  return entries;
}

// A raw environment has no rule for doubles, so later entries replace earlier ones here.
std::vector<std::string> ChildEnvironment(const std::string& term,
                                          const std::vector<std::string>& overrides = {}) {
  std::vector<std::string> entries = {"TERM=" + term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (std::string& entry : PassedVariables(overrides)) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(entries,
                  [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    entries.push_back(std::move(entry));
  }
  return entries;
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Mean(const std::vector<double>& values) {
  return values.empty() ? 0
                        : std::accumulate(values.begin(), values.end(), 0.0) /
                              static_cast<double>(values.size());
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Progress(const std::string& text) {
  std::cout << "pty_bench: " << text << std::endl;
}

fs::path ProgramPath() {
  return SCRIBOMATA_BINARY;
}

// How long the card plays a clip file, from its size.
std::optional<double> ClipMillis(const fs::path& clip) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(clip, error);
  if (error || size <= kClipDataOffset)
    return std::nullopt;
  const std::uintmax_t played =
      std::min<std::uintmax_t>(size - kClipDataOffset, services::kClipBufferSize);
  const int time_constant = kTimeConstantBase - static_cast<int>(kMicrosPerSecond) / kSampleRateHz;
  const double rate_hz = kMicrosPerSecond / (kTimeConstantBase - time_constant);
  return static_cast<double>(played) / rate_hz * 1000;
}

Millis CueWait(double clip_ms) {
  return Millis(static_cast<Millis::rep>(clip_ms)) + kCueMargin;
}

// Where --audio=auto plays when the benchmark runs no sound server of its own.
std::string SystemSoundServerRemark() {
  const char* server = std::getenv("PULSE_SERVER");
  std::vector<fs::path> sockets;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
    sockets.push_back(fs::path(runtime) / "pulse" / "native");
  sockets.push_back(fs::path("/run/user") / std::to_string(getuid()) / "pulse" / "native");
  sockets.push_back("/var/run/pulse/native");
  for (const fs::path& socket : sockets) {
    std::error_code error;
    if (fs::exists(socket, error))
      return "sound server: " + socket.string();
  }
  if (server != nullptr)
    return std::string("sound server: ") + server;
  return "no sound server found: --audio=auto plays silently here";
}

std::vector<std::string> ProgramCommand(const std::string& option) {
  return {ProgramPath().string(), option};
}

// Starts the program (`argv` runs it, perhaps under another) at its colour menu and types
// the colour: ready for the first key.
bool StartTyping(RawPty& program, const fs::path& directory, const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment, std::string* error) {
  if (!program.Start(argv, environment, directory.string(), kRows)) {
    *error = program.error();
    return false;
  }
  if (!program.WaitForText(kMenuStatus, kStartTimeout)) {
    *error = "no colour menu";
    return false;
  }
  program.Write(kColourKey);
  if (!program.WaitForText(kTypingPrompt, kStartTimeout)) {
    *error = "no typing prompt after the colour";
    return false;
  }
  return true;
}

// Saves with the at sign and leaves from the colour menu; false unless it ends with 0.
bool SaveAndLeave(RawPty& program) {
  program.Write(kSaveKey);
  if (!program.WaitForText(kMenuStatus, kStartTimeout))
    return false;
  program.Write(kEscKey);
  const auto status = program.WaitExit(kStartTimeout);
  return status && *status == 0;
}

// VmHWM, with what the resident set holds now: the program's own memory and the pages of
// the files it maps (the shared libraries above all).
bench_support::Figure PeakMemory(const std::string& name, double budget_mib, pid_t pid,
                                 const std::string& after) {
  const auto peak = bench_support::PeakResidentKiB(pid);
  if (!peak)
    return {name, std::nullopt, budget_mib, "MiB", "no VmHWM", false};
  std::string note = "VmHWM after the " + after;
  const auto anonymous = bench_support::StatusField(pid, "RssAnon");
  const auto file = bench_support::StatusField(pid, "RssFile");
  if (anonymous && file) {
    note += "; now " + Format("%.1f", static_cast<double>(*anonymous) / kBytesPerMiB) +
            " MiB anonymous, " + Format("%.1f", static_cast<double>(*file) / kBytesPerMiB) +
            " MiB mapped files";
  }
  return {name, static_cast<double>(*peak) / kBytesPerMiB, budget_mib, "MiB", note, false};
}

void ReportPeakMemory(BudgetReport& report, const std::string& name, double budget_mib, pid_t pid,
                      const std::string& after) {
  report.Add(PeakMemory(name, budget_mib, pid, after));
}

char TypedLetter(int index) {
  constexpr int kLetters = 26;
  return static_cast<char>('a' + index % kLetters);
}

// Where the benchmark and the echoing programs run. A program woken on the CPU that the
// benchmark has just left gets its key and gives its echo back without the wake-up of an
// idle CPU, some 80-100 us sooner on a virtual machine; which of them gets that by chance
// would decide the ratio. So the benchmark keeps to one CPU, and the echoing programs to
// another, and each echo pays the same wake-ups.
class EchoPlacement {
 public:
  EchoPlacement() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
        CPU_COUNT(&allowed) < 2 || !CPU_ISSET(here, &allowed)) {
      return;
    }
    cpu_set_t benchmark;
    CPU_ZERO(&benchmark);
    CPU_SET(here, &benchmark);
    if (sched_setaffinity(0, sizeof benchmark, &benchmark) != 0)
      return;
    saved_ = allowed;
    CPU_ZERO(&echoers_);
    for (int cpu = 1; cpu < CPU_SETSIZE; ++cpu) {
      const int candidate = (here + cpu) % CPU_SETSIZE;
      if (CPU_ISSET(candidate, &allowed)) {
        CPU_SET(candidate, &echoers_);
        echoer_cpu_ = candidate;
        break;
      }
    }
    benchmark_cpu_ = here;
  }
  ~EchoPlacement() {
    if (saved_)
      sched_setaffinity(0, sizeof *saved_, &*saved_);
  }
  EchoPlacement(const EchoPlacement&) = delete;
  EchoPlacement& operator=(const EchoPlacement&) = delete;

  void Place(RawPty& echoer) const {
    if (saved_)
      echoer.RunOn(echoers_);
  }
  std::string Describe() const {
    if (!saved_)
      return "all on the CPUs the scheduler chose (one CPU, or the placement was refused)";
    return "benchmark on CPU " + std::to_string(benchmark_cpu_) + ", the echoers on CPU " +
           std::to_string(echoer_cpu_);
  }

 private:
  std::optional<cpu_set_t> saved_;
  cpu_set_t echoers_{};
  int benchmark_cpu_ = -1;
  int echoer_cpu_ = -1;
};

std::optional<fs::path> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= directories.size()) {
    const std::size_t end = std::min(directories.find(':', begin), directories.size());
    const fs::path candidate = fs::path(directories.substr(begin, end - begin)) / name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

// Key byte in to the first byte out, in microseconds; empty when nothing came.
std::optional<double> EchoMicros(RawPty& echoer, const std::string& key) {
  const auto sent = SteadyClock::now();
  echoer.Write(key);
  const auto echo = echoer.WaitOutput(kEchoTimeout);
  if (!echo)
    return std::nullopt;
  return Micros(*echo - sent).count();
}

// After a key's echo: the mark comes when the cue is over, and the output settles. Should
// no underscore come, a quiet longer than a cue stands for it.
void WaitForMark(RawPty& program, double key_clip_ms) {
  const std::size_t since = program.output().size();
  const auto deadline = SteadyClock::now() + kStartTimeout;
  while (program.output().find(kMark, since) == std::string::npos &&
         SteadyClock::now() < deadline) {
    if (!program.WaitOutput(CueWait(key_clip_ms)))
      break;
  }
  program.ReadUntilQuiet(kEchoSettle, kStartTimeout);
}

// nano at its first frame with one key typed, which also marks its title bar as modified;
// `wrapper` runs it (strace).
bool StartNano(RawPty& nano, const fs::path& program, const fs::path& directory,
               const std::string& term, std::string* error,
               const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> argv = wrapper;
  argv.push_back(program.string());
  for (const char* word : {"--ignorercfiles", "--restricted", kNanoFile})
    argv.emplace_back(word);
  if (!nano.Start(argv, ChildEnvironment(term, {"HOME=" + directory.string()}), directory.string(),
                  kRows)) {
    *error = nano.error();
    return false;
  }
  if (!nano.WaitForText(kNanoFrameText, kStartTimeout)) {
    *error = "nano drew no first frame";
    return false;
  }
  nano.Write(std::string(1, TypedLetter(0)));
  nano.ReadUntilQuiet(kCueMargin, kStartTimeout);
  return true;
}

void LeaveNano(RawPty& nano) {
  nano.Write(testing_support::keys::Ctrl('X'));
  nano.ReadUntilQuiet(kCueMargin, kStartTimeout);
  nano.Write(kNanoDiscardKey);
  nano.WaitExit(kStartTimeout);
}

// One TERM, with or without the placement: round by round, the median echo of each program
// and the ratios to cat's; key by key, the bytes each drew.
struct EchoRun {
  std::string placement;
  std::vector<double> program_us;
  std::vector<double> cat_us;
  std::vector<double> nano_us;  // empty without nano
  std::vector<double> ratio;
  std::vector<double> nano_ratio;
  std::vector<double> program_bytes;
  std::vector<double> nano_bytes;
  std::optional<bench_support::Figure> memory;
};

// The program, `cat` and nano (when `nano_program` is given) take the same keys in turns, so
// that the machine's changing speed falls on all alike. With `memory_name`, the run also
// holds the program's peak memory after the typing.
std::optional<EchoRun> RunEcho(BudgetReport& report, const std::string& term, bool placed,
                               const std::optional<fs::path>& nano_program, double key_clip_ms,
                               const std::string& memory_name, std::string* error) {
  testing_support::TempDirectory directory;
  std::optional<EchoPlacement> placement;
  if (placed)
    placement.emplace();
  const auto place = [&](RawPty& echoer) {
    if (placement)
      placement->Place(echoer);
  };
  RawPty program;
  place(program);
  if (!StartTyping(program, directory.path(), ProgramCommand("--audio=none"),
                   ChildEnvironment(term), error)) {
    return std::nullopt;
  }
  // The first key of a text also redraws the status line; the figures are for the rest.
  program.Write(std::string(1, TypedLetter(0)));
  program.ReadUntilQuiet(CueWait(key_clip_ms), kStartTimeout);

  RawPty cat;
  place(cat);
  // The marker shows that the line is raw before the first key goes in.
  if (!cat.Start({"/bin/sh", "-c", "stty raw -echo && printf R && exec cat"},
                 ChildEnvironment(term), directory.path().string()) ||
      !cat.WaitForText("R", kStartTimeout)) {
    *error = "cannot run cat in a raw terminal";
    return std::nullopt;
  }

  testing_support::TempDirectory nano_directory;
  RawPty nano;
  place(nano);
  if (nano_program && !StartNano(nano, *nano_program, nano_directory.path(), term, error))
    return std::nullopt;

  EchoRun run;
  run.placement = placement ? placement->Describe() : "no placement, as users run it";
  for (int round = 0; round < kEchoRounds; ++round) {
    std::vector<double> program_us;
    std::vector<double> cat_us;
    std::vector<double> nano_us;
    for (int i = 1; i <= kEchoKeysPerRound; ++i) {
      const std::string key(1, TypedLetter(round * kEchoKeysPerRound + i));

      const auto cat_echo = EchoMicros(cat, key);
      if (!cat_echo) {
        *error = "cat did not echo";
        return std::nullopt;
      }
      cat_us.push_back(*cat_echo);
      cat.ReadUntilQuiet(kQuietBeforeKey, kStartTimeout);

      std::size_t before = program.output().size();
      const auto program_echo = EchoMicros(program, key);
      if (!program_echo) {
        *error = "no echo of a typed key";
        return std::nullopt;
      }
      program_us.push_back(*program_echo);
      WaitForMark(program, key_clip_ms);
      program.ReadUntilQuiet(kQuietBeforeKey, kStartTimeout);
      run.program_bytes.push_back(static_cast<double>(program.output().size() - before));

      if (!nano_program)
        continue;
      before = nano.output().size();
      const auto nano_echo = EchoMicros(nano, key);
      if (!nano_echo) {
        *error = "nano did not echo";
        return std::nullopt;
      }
      nano_us.push_back(*nano_echo);
      nano.ReadUntilQuiet(kQuietBeforeKey, kStartTimeout);
      run.nano_bytes.push_back(static_cast<double>(nano.output().size() - before));
    }
    run.program_us.push_back(Median(program_us));
    run.cat_us.push_back(Median(cat_us));
    run.ratio.push_back(run.program_us.back() / run.cat_us.back());
    if (nano_program) {
      run.nano_us.push_back(Median(nano_us));
      run.nano_ratio.push_back(run.nano_us.back() / run.cat_us.back());
    }
  }

  if (!memory_name.empty()) {
    run.memory =
        PeakMemory(memory_name, kPeakMemoryWithoutAudioMiB, program.pid(), "typing, TERM=" + term);
  }
  if (!SaveAndLeave(program))
    report.Remark(term + ": the --audio=none run did not end with status 0");
  if (nano_program)
    LeaveNano(nano);
  return run;
}

// Each round's figure, then their range.
std::string RoundsText(const std::vector<double>& rounds) {
  std::string text = "rounds";
  for (const double value : rounds)
    text += " " + Format("%.2f", value);
  const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
  return text + ", " + Format("%.2f", *low) + " to " + Format("%.2f", *high);
}

// The median over the rounds of the program's, cat's and nano's round medians.
std::string EchoTimesText(const EchoRun& run) {
  std::string text = Format("%.0f", Median(run.program_us)) + " us, cat " +
                     Format("%.0f", Median(run.cat_us)) + " us";
  if (!run.nano_us.empty())
    text += ", nano " + Format("%.0f", Median(run.nano_us)) + " us";
  return text;
}

std::string BytesText(const std::vector<double>& bytes, const std::string& what) {
  return "mean of " + std::to_string(bytes.size()) + " keys, " + what + "; median " +
         Format("%.0f", Median(bytes)) + ", max " +
         Format("%.0f", *std::max_element(bytes.begin(), bytes.end()));
}

std::string EchoFigureName(const std::string& term, const std::string& label) {
  std::string name = term;
  name += ": key to echo / cat, ";
  return name + label;
}

// The echo against cat's, checked on the median of the round medians: 1.1 x at most, and
// nano's ratio in the same run when that is lower.
void ReportEchoRun(BudgetReport& report, const std::string& term, const std::string& label,
                   const EchoRun& run) {
  const double nano_ratio = run.nano_ratio.empty() ? kEchoRatioBudget : Median(run.nano_ratio);
  report.Add(EchoFigureName(term, label), Median(run.ratio), std::min(kEchoRatioBudget, nano_ratio),
             "x", RoundsText(run.ratio) + "; " + EchoTimesText(run) + "; " + run.placement);
  if (!run.nano_ratio.empty()) {
    report.Reference(term + ": nano key to echo / cat, " + label, nano_ratio, "x",
                     RoundsText(run.nano_ratio));
  }
}

// The system calls between a key's read and its echo's write, from a run under strace:
// the most any key took, with the path of that key.
void MeasureSyscalls(BudgetReport& report, const std::string& term, double key_clip_ms) {
  const std::string name = term + ": system calls, key read to echo write";
  const auto missing = [&](const std::string& why) {
    report.Missing(name, kEchoSyscallsBudget, "calls", why);
  };
  if (!bench_support::TraceKeyPathsSelfCheck())
    return missing("the trace reader miscounts its own sample");
  const auto strace = FindProgram("strace");
  if (!strace)
    return missing("strace not installed");
  testing_support::TempDirectory directory;
  testing_support::TempDirectory trace_directory;
  const fs::path trace_path = trace_directory.path() / "trace";
  std::vector<std::string> argv = {
      strace->string(), "-f", "-ttt", "-y", "-s", kTracedStringLength, "-o", trace_path.string()};
  for (std::string& word : ProgramCommand("--audio=none"))
    argv.push_back(std::move(word));
  RawPty program;
  std::string error;
  if (!StartTyping(program, directory.path(), argv, ChildEnvironment(term), &error))
    return missing("under strace: " + error);
  program.Write(std::string(1, TypedLetter(0)));
  program.ReadUntilQuiet(CueWait(key_clip_ms), kStartTimeout);
  std::string keys;
  for (int i = 1; i <= kTracedKeys; ++i) {
    const std::string key(1, TypedLetter(i));
    keys += key;
    program.Write(key);
    if (!program.WaitOutput(kEchoTimeout))
      return missing("no echo of a typed key under strace");
    WaitForMark(program, key_clip_ms);
  }
  if (!SaveAndLeave(program))
    report.Remark(term + ": the run under strace did not end with status 0");

  std::ifstream file(trace_path);
  std::stringstream trace;
  trace << file.rdbuf();
  const std::vector<bench_support::KeyPath> paths = bench_support::TraceKeyPaths(trace.str(), keys);
  if (paths.size() != keys.size()) {
    return missing("found " + std::to_string(paths.size()) + " of " + std::to_string(keys.size()) +
                   " keys in the trace");
  }
  std::vector<double> counts;
  counts.reserve(paths.size());
  for (const bench_support::KeyPath& path : paths)
    counts.push_back(static_cast<double>(path.calls.size()));
  const auto longest = std::max_element(counts.begin(), counts.end()) - counts.begin();
  std::string calls;
  for (const std::string& call : paths[static_cast<std::size_t>(longest)].calls)
    calls += (calls.empty() ? "" : " ") + call;
  report.Add(name, counts[static_cast<std::size_t>(longest)], kEchoSyscallsBudget, "calls",
             "the most of " + std::to_string(paths.size()) + " keys, median " +
                 Format("%.0f", Median(counts)) + "; strace -f, --audio=none: " + calls);
}

// Which placements the echo runs with: the benchmark's own, none, or both in turn.
struct EchoOptions {
  std::vector<std::string> terms;
  bool placed = true;
  bool unplaced = true;
};

// Per TERM: the echo against cat's and nano's with each placement asked for, the bytes per
// typed character against nano's, and the system calls from read to echo.
void MeasureEcho(BudgetReport& report, const EchoOptions& options, double key_clip_ms) {
  const std::string memory_name = "peak memory, --audio=none";
  const auto nano_program = FindProgram("nano");
  if (nano_program) {
    report.Remark(
        "each TERM's echo budget is 1.1 x cat's or nano's ratio if lower, and its "
        "bytes budget 10 or nano's if fewer; the check takes the median of " +
        std::to_string(kEchoRounds) + " round medians of " + std::to_string(kEchoKeysPerRound) +
        " keys");
  } else {
    report.Remark("nano not installed: the echo and bytes budgets are 1.1 x cat's and 10");
  }
  std::optional<bench_support::Figure> memory;
  for (const std::string& term : options.terms) {
    std::vector<double> program_bytes;
    std::vector<double> nano_bytes;
    std::string failure;
    for (const bool placed : {true, false}) {
      if (!(placed ? options.placed : options.unplaced))
        continue;
      const std::string label = placed ? "placed" : "unplaced";
      std::string progress = term;
      progress += ", " + label + ": " + std::to_string(kEchoRounds) + " rounds of " +
                  std::to_string(kEchoKeysPerRound) + " keys against cat";
      progress += nano_program ? " and nano" : "";
      Progress(progress);
      std::string error;
      const auto run = RunEcho(report, term, placed, nano_program, key_clip_ms,
                               memory ? std::string() : memory_name, &error);
      if (!run) {
        report.Missing(EchoFigureName(term, label), kEchoRatioBudget, "x", error);
        failure = error;
        continue;
      }
      if (!memory)
        memory = run->memory;
      ReportEchoRun(report, term, label, *run);
      program_bytes.insert(program_bytes.end(), run->program_bytes.begin(),
                           run->program_bytes.end());
      nano_bytes.insert(nano_bytes.end(), run->nano_bytes.begin(), run->nano_bytes.end());
    }

    const std::string bytes_name = term + ": bytes per typed character";
    if (program_bytes.empty()) {
      report.Missing(bytes_name, kBytesPerCharacterBudget, "bytes", failure);
    } else {
      double budget = kBytesPerCharacterBudget;
      if (!nano_bytes.empty())
        budget = std::min(budget, Mean(nano_bytes));
      report.Add(bytes_name, Mean(program_bytes), budget, "bytes",
                 BytesText(program_bytes, "echo and mark"));
      if (!nano_bytes.empty()) {
        report.Reference(term + ": nano bytes per typed character", Mean(nano_bytes), "bytes",
                         BytesText(nano_bytes, "all it drew"));
      }
    }

    Progress(term + ": system calls under strace, " + std::to_string(kTracedKeys) + " keys");
    MeasureSyscalls(report, term, key_clip_ms);
  }
  if (memory) {
    report.Add(*memory);
  } else {
    report.Missing(memory_name, kPeakMemoryWithoutAudioMiB, "MiB", "no echo run ended");
  }
}

// What a typed key costs as a person types, every key after the quiet before it: the CPU of
// every thread and, under strace, the system calls of every thread from the read that
// returned the key to the read of the next, its cue and mark and the wait between included;
// of the program with --audio=none and with its sound at the sound server, beside nano
// typing the same keys in the same run.
constexpr int kCostRounds = 5;
constexpr int kCostKeysPerRound = 40;
constexpr double kKeySyscallsBudget = 15;
constexpr double kKeySyscallsWithSoundBudget = 30;  // the audio threads' own traffic included
// nano's CPU per key on a quiet machine, the budget when nano cannot run beside.
constexpr double kNanoCpuPerKeyReferenceUs = 64;
constexpr double kNanosPerMicro = 1000;

// One key as a person types it, and the quiet after it; false when nothing came back.
bool TypeKey(RawPty& typed, bool program, const std::string& key, double key_clip_ms) {
  typed.Write(key);
  if (!typed.WaitOutput(kEchoTimeout))
    return false;
  if (program)
    WaitForMark(typed, key_clip_ms);
  typed.ReadUntilQuiet(kQuietBeforeKey, kStartTimeout);
  return true;
}

struct CostTypist {
  std::string name;
  bool program = true;
  RawPty pty;
  std::vector<double> cpu_us;  // per key, one figure a round
};

std::string MicrosText(const std::vector<double>& rounds) {
  std::string text = "rounds";
  for (const double value : rounds)
    text += " " + Format("%.0f", value);
  return text + " us";
}

void MeasureCpuPerKey(BudgetReport& report, const std::vector<std::string>& audio,
                      double key_clip_ms) {
  const std::string quiet_name = "CPU per typed key, --audio=none";
  const std::string sound_name = "CPU per typed key, sound at PulseAudio";
  const auto nano_program = FindProgram("nano");
  testing_support::TempDirectory directory;
  testing_support::TempDirectory sound_directory;
  testing_support::TempDirectory nano_directory;
  std::vector<std::unique_ptr<CostTypist>> typists;
  std::string error;
  const auto add_program = [&](const std::string& name, const std::string& option,
                               const std::vector<std::string>& environment, const fs::path& where) {
    auto typist = std::make_unique<CostTypist>();
    typist->name = name;
    if (!StartTyping(typist->pty, where, ProgramCommand(option),
                     ChildEnvironment(kDefaultTerm, environment), &error)) {
      report.Missing(name, 0, "us", error);
      return;
    }
    typist->pty.Write(std::string(1, TypedLetter(0)));
    typist->pty.ReadUntilQuiet(CueWait(key_clip_ms), kStartTimeout);
    typists.push_back(std::move(typist));
  };
  add_program(quiet_name, "--audio=none", {}, directory.path());
  if (!audio.empty()) {
    add_program(sound_name, "--audio=auto", audio, sound_directory.path());
  } else {
    report.Missing(sound_name, kNanoCpuPerKeyReferenceUs, "us", "no private sound server");
  }
  if (nano_program) {
    auto nano = std::make_unique<CostTypist>();
    nano->name = "nano";
    nano->program = false;
    if (StartNano(nano->pty, *nano_program, nano_directory.path(), kDefaultTerm, &error)) {
      typists.push_back(std::move(nano));
    } else {
      report.Remark("nano did not start for the CPU per key: " + error);
    }
  }
  for (int round = 0; round < kCostRounds; ++round) {
    std::vector<std::optional<std::chrono::nanoseconds>> before;
    before.reserve(typists.size());
    for (const auto& typist : typists)
      before.push_back(bench_support::ProcessCpuTime(typist->pty.pid()));
    for (int i = 1; i <= kCostKeysPerRound; ++i) {
      const std::string key(1, TypedLetter(round * kCostKeysPerRound + i));
      for (const auto& typist : typists) {
        if (!TypeKey(typist->pty, typist->program, key, key_clip_ms))
          report.Remark(typist->name + ": a key drew nothing");
      }
    }
    for (std::size_t t = 0; t < typists.size(); ++t) {
      const auto after = bench_support::ProcessCpuTime(typists[t]->pty.pid());
      if (before[t] && after) {
        typists[t]->cpu_us.push_back(static_cast<double>((*after - *before[t]).count()) /
                                     kNanosPerMicro / kCostKeysPerRound);
      }
    }
  }
  double budget = kNanoCpuPerKeyReferenceUs;
  std::string nano_note = "nano not beside: its 64 us of a quiet machine";
  for (const auto& typist : typists) {
    if (!typist->program && !typist->cpu_us.empty()) {
      budget = Median(typist->cpu_us);
      nano_note = "nano " + Format("%.0f", budget) + " us in this run";
      report.Reference("nano: CPU per typed key", budget, "us", MicrosText(typist->cpu_us));
    }
  }
  for (const auto& typist : typists) {
    if (typist->program) {
      if (typist->cpu_us.empty()) {
        report.Missing(typist->name, budget, "us", "no CPU times in /proc");
      } else {
        std::string note = MicrosText(typist->cpu_us);
        note += " (" + std::to_string(kCostKeysPerRound) + " keys each, every thread); ";
        note += nano_note;
        note += "; ";
        note += kDefaultTerm;
        report.Add(typist->name, Median(typist->cpu_us), budget, "us", note);
      }
      if (!SaveAndLeave(typist->pty))
        report.Remark(typist->name + ": the run did not end with status 0");
    } else {
      LeaveNano(typist->pty);
    }
  }
}

// The system calls of every thread for each key typed under strace, and the key that ends
// the typing; empty (with `error`) when a run failed.
std::vector<int> TracedCallsPerKey(const fs::path& strace, bool program, const std::string& option,
                                   const std::vector<std::string>& environment, double key_clip_ms,
                                   std::string* error) {
  testing_support::TempDirectory directory;
  testing_support::TempDirectory trace_directory;
  const fs::path trace_path = trace_directory.path() / "trace";
  const std::vector<std::string> wrapper = {strace.string(),    "-f", "-y", "-s", "64", "-o",
                                            trace_path.string()};
  RawPty typed;
  std::string keys;
  if (program) {
    std::vector<std::string> argv = wrapper;
    for (std::string& word : ProgramCommand(option))
      argv.push_back(std::move(word));
    if (!StartTyping(typed, directory.path(), argv, ChildEnvironment(kDefaultTerm, environment),
                     error)) {
      return {};
    }
    typed.Write(std::string(1, TypedLetter(0)));
    typed.ReadUntilQuiet(CueWait(key_clip_ms), kStartTimeout);
  } else {
    const auto nano = FindProgram("nano");
    if (!nano || !StartNano(typed, *nano, directory.path(), kDefaultTerm, error, wrapper))
      return {};
  }
  for (int i = 1; i <= kTracedKeys; ++i) {
    const std::string key(1, TypedLetter(i));
    keys += key;
    if (!TypeKey(typed, program, key, key_clip_ms)) {
      *error = "no echo of a typed key under strace";
      return {};
    }
  }
  if (program) {
    keys += kSaveKey;
    if (!SaveAndLeave(typed)) {
      *error = "the run under strace did not end with status 0";
      return {};
    }
  } else {
    keys += testing_support::keys::Ctrl('X');
    LeaveNano(typed);
  }
  std::ifstream file(trace_path);
  std::stringstream trace;
  trace << file.rdbuf();
  std::vector<int> counts = bench_support::CallsPerKey(trace.str(), keys);
  if (counts.size() + 1 != keys.size()) {
    *error = "found " + std::to_string(counts.size()) + " of " + std::to_string(keys.size() - 1) +
             " keys in the trace";
    return {};
  }
  return counts;
}

std::string CallsText(const std::vector<int>& counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  return "median of " + std::to_string(counts.size()) + " keys, " + std::to_string(*low) + " to " +
         std::to_string(*high);
}

void MeasureSyscallsPerKey(BudgetReport& report, const std::vector<std::string>& audio,
                           double key_clip_ms) {
  const std::string quiet_name = "system calls per typed key, every thread, --audio=none";
  const std::string sound_name = "system calls per typed key, every thread, sound at PulseAudio";
  const auto strace = FindProgram("strace");
  if (!bench_support::TraceKeyPathsSelfCheck() || !strace) {
    const std::string why =
        strace ? "the trace reader miscounts its own sample" : "strace not installed";
    report.Missing(quiet_name, kKeySyscallsBudget, "calls", why);
    report.Missing(sound_name, kKeySyscallsWithSoundBudget, "calls", why);
    return;
  }
  const auto median = [](const std::vector<int>& counts) {
    return Median(std::vector<double>(counts.begin(), counts.end()));
  };
  std::string nano_note;
  std::string error;
  if (FindProgram("nano")) {
    const std::vector<int> nano = TracedCallsPerKey(*strace, false, "", {}, key_clip_ms, &error);
    if (nano.empty()) {
      report.Remark("nano under strace: " + error);
    } else {
      nano_note = "; nano " + Format("%.0f", median(nano));
      report.Reference("nano: system calls per typed key", median(nano), "calls", CallsText(nano));
    }
  }
  const auto measure = [&](const std::string& name, const std::string& option,
                           const std::vector<std::string>& environment, double budget) {
    const std::vector<int> counts =
        TracedCallsPerKey(*strace, true, option, environment, key_clip_ms, &error);
    if (counts.empty())
      return report.Missing(name, budget, "calls", error);
    report.Add(name, median(counts), budget, "calls",
               CallsText(counts) + " under strace -f" + nano_note + "; " + kDefaultTerm);
  };
  measure(quiet_name, "--audio=none", {}, kKeySyscallsBudget);
  if (audio.empty()) {
    report.Missing(sound_name, kKeySyscallsWithSoundBudget, "calls", "no private sound server");
  } else {
    measure(sound_name, "--audio=auto", audio, kKeySyscallsWithSoundBudget);
  }
}

// Percent of one core that `pid` used between two CPU readings `wall` apart.
double CpuPercent(std::chrono::nanoseconds cpu, SteadyClock::duration wall) {
  return std::chrono::duration<double>(cpu).count() / std::chrono::duration<double>(wall).count() *
         kPercent;
}

// With the audio device as a user has it: idle CPU and wake-ups at a typing prompt, CPU
// during return cues, then the peak memory.
void MeasureWithAudio(BudgetReport& report, const std::vector<std::string>& audio,
                      double key_clip_ms, double return_clip_ms) {
  const std::string idle_cpu_name = "CPU while waiting for a key";
  const std::string wake_name = "wake-ups while waiting, 10 s";
  const std::string cue_name = "CPU while a cue plays";
  const std::string memory_name = "peak memory, --audio=auto";
  const auto fail_all = [&](const std::string& why) {
    report.Missing(idle_cpu_name, kIdleCpuBudgetPercent, "%", why);
    report.Missing(wake_name, kIdleWakeUpsAllowed, "wake-ups", why);
    report.Missing(cue_name, kCueCpuBudgetPercent, "%", why);
    report.Missing(memory_name, kPeakMemoryWithAudioMiB, "MiB", why);
  };
  testing_support::TempDirectory directory;
  RawPty program;
  std::string error;
  if (!StartTyping(program, directory.path(), ProgramCommand("--audio=auto"),
                   ChildEnvironment(kDefaultTerm, audio), &error)) {
    return fail_all(error);
  }
  // One cue first, so that the audio device is open while the program waits.
  program.Write(std::string(1, TypedLetter(0)));
  program.ReadUntilQuiet(CueWait(key_clip_ms), kStartTimeout);
  program.ReadUntilQuiet(kSettle, kStartTimeout);

  const pid_t pid = program.pid();
  const auto cpu_before = bench_support::ProcessCpuTime(pid);
  const auto switches_before = bench_support::ContextSwitches(pid);
  const auto idle_start = SteadyClock::now();
  std::this_thread::sleep_for(kIdleWindow);
  const auto cpu_after = bench_support::ProcessCpuTime(pid);
  const auto switches_after = bench_support::ContextSwitches(pid);
  const auto idle_wall = SteadyClock::now() - idle_start;
  const std::size_t idle_bytes = program.ReadUntilQuiet(Millis{1}, kStartTimeout);
  const auto threads = bench_support::StatusField(pid, "Threads");
  if (cpu_before && cpu_after) {
    report.Add(idle_cpu_name, CpuPercent(*cpu_after - *cpu_before, idle_wall),
               kIdleCpuBudgetPercent, "%",
               "10 s at the typing mark, " + std::to_string(threads.value_or(0)) + " threads; " +
                   std::to_string(idle_bytes) + " bytes written");
  } else {
    report.Missing(idle_cpu_name, kIdleCpuBudgetPercent, "%", "no CPU times in /proc");
  }
  if (switches_before && switches_after) {
    report.Add(wake_name, static_cast<double>(*switches_after - *switches_before),
               kIdleWakeUpsAllowed, "wake-ups", "context switches of all threads");
  } else {
    report.Missing(wake_name, kIdleWakeUpsAllowed, "wake-ups", "no context switches in /proc");
  }

  // The return cue is the longer one; the window is the key and the clip's length.
  std::chrono::nanoseconds cue_cpu{0};
  SteadyClock::duration cue_wall{0};
  const auto clip = std::chrono::duration_cast<SteadyClock::duration>(MillisF(return_clip_ms));
  bool measured = true;
  for (int i = 0; i < kReturnCues && measured; ++i) {
    const auto before = bench_support::ProcessCpuTime(pid);
    const auto start = SteadyClock::now();
    program.Write(kEnterKey);
    std::this_thread::sleep_until(start + clip);
    const auto after = bench_support::ProcessCpuTime(pid);
    cue_wall += SteadyClock::now() - start;
    measured = before && after;
    if (measured)
      cue_cpu += *after - *before;
    program.ReadUntilQuiet(CueWait(0), kStartTimeout);
  }
  if (measured) {
    report.Add(
        cue_name, CpuPercent(cue_cpu, cue_wall), kCueCpuBudgetPercent, "%",
        std::to_string(kReturnCues) + " return cues of " + Format("%.0f", return_clip_ms) + " ms");
  } else {
    report.Missing(cue_name, kCueCpuBudgetPercent, "%", "no CPU times in /proc");
  }

  ReportPeakMemory(report, memory_name, kPeakMemoryWithAudioMiB, pid, "cues");
  if (!SaveAndLeave(program))
    report.Remark("the --audio=auto run did not end with status 0");
}

// Start to the first full frame: the median over several starts in a fresh emulated
// terminal, or empty when `drawn` never held.
std::optional<double> FirstFrameMillis(
    const testing_support::PtyOptions& options,
    const std::function<bool(testing_support::PtySession&)>& drawn, std::string_view leave_keys) {
  std::vector<double> times;
  for (int i = 0; i < kStarts; ++i) {
    testing_support::PtySession session;
    const auto start = SteadyClock::now();
    if (!session.Start(options))
      return std::nullopt;
    if (!session.WaitFor([&] { return drawn(session); }, kStartTimeout))
      return std::nullopt;
    times.push_back(MillisF(SteadyClock::now() - start).count());
    session.Send(leave_keys);
    session.WaitExit(kStartTimeout);
  }
  return Median(times);
}

// A 10 MB paste while typing: the program takes what its key queue holds, and the terminal
// keeps the rest until the program has taken keys (at one a cue, days later).
void MeasurePaste(BudgetReport& report, double key_clip_ms) {
  const std::string name = "peak memory, --audio=none, 10 MB paste";
  const double budget = kPeakMemoryWithoutAudioMiB + kPasteMemoryMiB;
  testing_support::TempDirectory directory;
  RawPty program;
  std::string error;
  if (!StartTyping(program, directory.path(), ProgramCommand("--audio=none"),
                   ChildEnvironment(kDefaultTerm), &error)) {
    return report.Missing(name, budget, "MiB", error);
  }
  program.Write(std::string(1, TypedLetter(0)));
  program.ReadUntilQuiet(CueWait(key_clip_ms), kStartTimeout);
  const auto before = bench_support::PeakResidentKiB(program.pid());

  std::string paste(kPasteBytes, ' ');
  for (std::size_t i = 0; i < paste.size(); ++i)
    paste[i] = TypedLetter(static_cast<int>(i));
  const std::size_t taken = program.Offer(paste, kPastePatience);
  if (taken == paste.size())
    report.Remark("the whole 10 MB paste went in: the terminal kept none of it");
  ReportPeakMemory(
      report, name, budget, program.pid(),
      "paste, " + std::to_string(taken / 1024) + " KiB of it taken" +
          (before
               ? "; " + Format("%.1f", static_cast<double>(*before) / kBytesPerMiB) + " MiB before"
               : std::string()));
  // The keys still queued would take days of cues: the program is ended from outside.
  kill(program.pid(), SIGTERM);
  const auto status = program.WaitExit(kStartTimeout);
  if (!status || *status != 128 + SIGTERM)
    report.Remark("the paste run did not end with the status of SIGTERM");
}

void MeasureFirstFrame(BudgetReport& report, const std::vector<std::string>& audio) {
  const std::string name = "start to the first full frame";
  testing_support::TempDirectory directory;
  testing_support::PtyOptions program;
  program.program = ProgramPath().string();
  program.environment = PassedVariables(audio);
  program.working_directory = directory.path().string();
  const auto menu_drawn = [](testing_support::PtySession& s) {
    return s.RowText(1).find(kTitle) != std::string::npos &&
           s.RowText(2).find(kMenuStatus) != std::string::npos;
  };
  const auto own = FirstFrameMillis(program, menu_drawn, kEscKey);
  // Without the audio device, for telling whether opening it holds up the screen.
  program.args = {"--audio=none"};
  if (const auto silent = FirstFrameMillis(program, menu_drawn, kEscKey))
    report.Remark("first full frame with --audio=none: " + Format("%.2f", *silent) + " ms");

  double budget = kFirstFrameRatioToNano * kNanoFirstFrameReferenceMs;
  std::string note = "median of " + std::to_string(kStarts) + " starts, --audio=auto";
  if (const auto nano = FindProgram("nano")) {
    testing_support::PtyOptions editor;
    editor.program = nano->string();
    editor.args = {"scribble.txt"};
    editor.working_directory = directory.path().string();
    const auto nano_ms = FirstFrameMillis(
        editor,
        [](testing_support::PtySession& s) {
          return s.RowText(1).find("nano") != std::string::npos &&
                 s.RowText(s.rows()).find("Exit") != std::string::npos;
        },
        testing_support::keys::Ctrl('X'));
    if (nano_ms) {
      budget = kFirstFrameRatioToNano * *nano_ms;
      note += "; nano " + Format("%.2f", *nano_ms) + " ms in this run";
    } else {
      report.Remark("nano did not draw its first frame: budget is 2 x 2.5 ms");
    }
  } else {
    report.Remark("nano not installed: the first frame's budget is 2 x 2.5 ms");
  }
  // Another full-screen program started the same way, for scale only.
  if (const auto vim = FindProgram("vim")) {
    testing_support::PtyOptions editor;
    editor.program = vim->string();
    editor.args = {"-u", "NONE", "-N", "scribble.txt"};
    editor.working_directory = directory.path().string();
    const auto vim_ms = FirstFrameMillis(
        editor,
        [](testing_support::PtySession& s) {
          return s.RowText(2).rfind('~', 0) == 0 &&
                 s.RowText(s.rows()).find("scribble.txt") != std::string::npos;
        },
        "\x1b:q!\r");
    if (vim_ms) {
      report.Remark("first full frame of vim -u NONE, for scale: " + Format("%.2f", *vim_ms) +
                    " ms");
    }
  }
  if (own) {
    report.Add(name, *own, budget, "ms", note);
  } else {
    report.Missing(name, budget, "ms", "the colour menu was not drawn");
  }
}

// Up and Down in the viewer of the real program, from the key to the final frame: the
// header drawn again over the new window.
void MeasureViewerSteps(BudgetReport& report) {
  const std::string up_name = "viewer step Up, in the terminal";
  const std::string down_name = "viewer step Down, in the terminal";
  const auto fail_all = [&](const std::string& why) {
    report.Missing(up_name, kViewerStepBudgetMs, "ms", why);
    report.Missing(down_name, kViewerStepBudgetMs, "ms", why);
  };
  testing_support::TempDirectory directory;
  bench_support::WriteLongTranscript(directory.path());
  testing_support::PtyOptions options;
  options.program = ProgramPath().string();
  options.args = {"--audio=none"};
  options.working_directory = directory.path().string();
  testing_support::PtySession session;
  if (!session.Start(options))
    return fail_all(session.error());
  const auto shows_window_ending_at = [&](int line) {
    const std::string tag = bench_support::LongTranscriptLine(line).substr(0, 7);
    return [&session, tag] {
      return session.RowText(kLastTextRow).find(tag) != std::string::npos &&
             session.RowText(1).find(kTitle) != std::string::npos &&
             session.RowText(1).find("STOP") == std::string::npos &&
             session.RowText(2).find(kViewerStatus) != std::string::npos;
    };
  };
  const int last = bench_support::kLongTranscriptLines;
  if (!session.WaitForText(2, kMenuStatus, kStartTimeout))
    return fail_all("no colour menu");
  session.Send("L");
  if (!session.WaitFor(shows_window_ending_at(last), kStartTimeout))
    return fail_all("the last page was not shown");

  std::vector<double> up_ms;
  std::vector<double> down_ms;
  for (int i = 0; i < kViewerSteps; ++i) {
    auto start = SteadyClock::now();
    session.Send(testing_support::keys::kUp);
    if (!session.WaitFor(shows_window_ending_at(last - 1), kStartTimeout))
      return fail_all("Up did not move the window");
    up_ms.push_back(MillisF(SteadyClock::now() - start).count());
    start = SteadyClock::now();
    session.Send(testing_support::keys::kDown);
    if (!session.WaitFor(shows_window_ending_at(last), kStartTimeout))
      return fail_all("Down did not move the window");
    down_ms.push_back(MillisF(SteadyClock::now() - start).count());
  }
  const std::string note =
      "median of " + std::to_string(kViewerSteps) + ", " + std::to_string(last) + " lines";
  report.Add(up_name, Median(up_ms), kViewerStepBudgetMs, "ms", note);
  report.Add(down_name, Median(down_ms), kViewerStepBudgetMs, "ms", note);
  session.Send(kEscKey);
  session.WaitExit(kStartTimeout);
}

void ReportClips(BudgetReport& report, std::optional<double> key_ms,
                 std::optional<double> return_ms) {
  if (key_ms) {
    report.Add("key clip 101.wav", *key_ms, kKeyClipBudgetMs, "ms", "as the card plays it");
  } else {
    report.Missing("key clip 101.wav", kKeyClipBudgetMs, "ms", "no clip beside the program");
  }
  if (return_ms) {
    report.Add("return clip 102.wav", *return_ms, kReturnClipBudgetMs, "ms",
               "as the card plays it");
  } else {
    report.Missing("return clip 102.wav", kReturnClipBudgetMs, "ms", "no clip beside the program");
  }
}

constexpr const char* kUsage =
    "usage: pty_bench [PART...] [--term TERM]... [--placement=on|off|both]\n"
    "  PART: echo, cost, audio, frame, viewer, paste (all when none is named)\n"
    "  --term: a TERM for the echo, repeatable (xterm-256color, tmux-256color,\n"
    "          screen-256color, linux and vt100 when none is named)\n"
    "  --placement: the echo with the benchmark's CPU placement, without, or both (both)\n";

struct Options {
  std::vector<std::string> parts;
  EchoOptions echo;
};

// The value of `--name=VALUE` or of `--name VALUE` (the next argument, then skipped).
std::optional<std::string> OptionValue(const std::string& name,
                                       const std::vector<std::string>& args, std::size_t* at) {
  const std::string& arg = args[*at];
  if (arg.rfind(name + "=", 0) == 0)
    return arg.substr(name.size() + 1);
  if (arg == name && *at + 1 < args.size())
    return args[++*at];
  return std::nullopt;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t at = 0; at < args.size(); ++at) {
    if (args[at].rfind("--", 0) != 0) {
      options.parts.push_back(args[at]);
    } else if (const auto term = OptionValue("--term", args, &at)) {
      options.echo.terms.push_back(*term);
    } else if (const auto placement = OptionValue("--placement", args, &at)) {
      if (*placement != "on" && *placement != "off" && *placement != "both")
        return std::nullopt;
      options.echo.placed = *placement != "off";
      options.echo.unplaced = *placement != "on";
    } else {
      return std::nullopt;
    }
  }
  if (options.echo.terms.empty())
    options.echo.terms.assign(std::begin(kEchoTerms), std::end(kEchoTerms));
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  const std::vector<std::string>& parts = options->parts;
  const auto wanted = [&](const char* part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  BudgetReport report("The program in a pseudo-terminal (" + ProgramPath().string() + ")");
  if (access(ProgramPath().c_str(), X_OK) != 0) {
    std::cerr << "pty_bench: " << ProgramPath() << " is not built\n";
    return 1;
  }
  // A private sound server with a null sink, so that --audio=auto opens a real device
  // whatever this machine has.
  testing_support::TempDirectory server_directory;
  std::optional<testing_support::PulseServer> server;
  std::vector<std::string> audio;
  std::string server_error = "PulseAudio not installed";
  if (testing_support::PulseServer::Installed()) {
    server.emplace(server_directory.path());
    if (server->Start(&server_error)) {
      audio = server->ClientEnvironment();
      report.Remark("--audio=auto plays to a private PulseAudio server with a null sink");
    } else {
      server.reset();
    }
  }
  if (!server) {
    report.Remark(SystemSoundServerRemark() +
                  " (no private server: " + server_error.substr(0, server_error.find('\n')) + ")");
  }
  const fs::path clips = ProgramPath().parent_path();
  const auto key_clip_ms = ClipMillis(clips / "101.wav");
  const auto return_clip_ms = ClipMillis(clips / "102.wav");
  ReportClips(report, key_clip_ms, return_clip_ms);
  const double key_wait_ms = key_clip_ms.value_or(kKeyClipBudgetMs);
  const double return_wait_ms = return_clip_ms.value_or(kReturnClipBudgetMs);

  if (wanted("echo"))
    MeasureEcho(report, options->echo, key_wait_ms);
  if (wanted("cost")) {
    Progress("CPU per typed key beside nano, " + std::to_string(kCostRounds) + " rounds of " +
             std::to_string(kCostKeysPerRound) + " keys");
    MeasureCpuPerKey(report, audio, key_wait_ms);
    Progress("system calls per typed key under strace, " + std::to_string(kTracedKeys) +
             " keys each");
    MeasureSyscallsPerKey(report, audio, key_wait_ms);
  }
  if (wanted("audio")) {
    Progress("idle and cue CPU with the audio device");
    MeasureWithAudio(report, audio, key_wait_ms, return_wait_ms);
  }
  if (wanted("frame")) {
    Progress("first frame");
    MeasureFirstFrame(report, audio);
  }
  if (wanted("viewer")) {
    Progress("viewer steps on a long transcript");
    MeasureViewerSteps(report);
  }
  if (wanted("paste")) {
    Progress("peak memory with a 10 MB paste");
    MeasurePaste(report, key_wait_ms);
  }

  report.Remark("the first sample of a cue at the sound server is cue_bench's figure");
  report.Print(std::cout);
  return report.AllPassed() ? 0 : 1;
}
