// The viewer at any size: transcripts of 1 MB, 10 MB, 100 MB and 1 GiB of typed lines (CR LF
// lines of 9 to 80 characters), the page cache warm. The real program in a pseudo-terminal:
// L from the colour menu to the last page shown, then Up, Down, B and E, each from its key to
// the screen that shows its window, C, Esc back to the viewer, and the peak memory; `less` on
// the same file in the same run, as it starts and with -n: `less +G` from its start to the
// last page, and a later `k`. Then the screen model alone (no terminal), and a transcript
// dense with control codes beside the written algorithm, which reads the transcript from its
// first line at every step. Every figure is the median of its rounds, with their spread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/literal_viewer.h"
#include "console/main_state.h"
#include "console/transcript.h"
#include "console/viewer.h"
#include "machine/machine.h"
#include "services/runtime.h"
#include "support/budget_report.h"
#include "support/headless_host.h"
#include "support/process_stats.h"
#include "support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using bench_support::BudgetReport;
using Clock = std::chrono::steady_clock;
using MillisF = std::chrono::duration<double, std::milli>;

// Budgets.
constexpr double kStepBudgetMs = 5;
constexpr double kPeakMemoryBudgetMiB = 24;
// A transcript dense with control codes: no slower than the written algorithm.
constexpr double kDenseRatioBudget = 1;

constexpr std::uint64_t kMegabyte = 1'000'000;
constexpr std::uint64_t kGibibyte = std::uint64_t{1} << 30;

struct Size {
  const char* name;
  std::uint64_t bytes;
  double last_page_budget_ms;
};
const Size kSizes[] = {{"1M", kMegabyte, kStepBudgetMs},
                       {"10M", 10 * kMegabyte, kStepBudgetMs},
                       {"100M", 100 * kMegabyte, 20},
                       {"1G", kGibibyte, 150}};
constexpr const char* kMemorySize = "1G";
constexpr std::uint64_t kDenseBytes = 10 * kMegabyte;

constexpr int kDefaultRounds = 5;
constexpr int kLeastRounds = 3;
constexpr std::size_t kShortestLine = 9;
constexpr std::size_t kLongestLine = 80;
constexpr std::size_t kWriteChunkBytes = std::size_t{4} << 20;
constexpr double kBytesPerMiB = 1024;  // VmHWM is in KiB
constexpr int kPageLines = console::kPageLines;

// The screen as the benchmark reads it.
constexpr const char* kTitle = "<< Scribomata >>";
constexpr const char* kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
constexpr const char* kViewerStatus = "Press R to reset";
constexpr const char* kStopMark = "STOP";
constexpr const char* kTypingStatus = "Press ALT+64";
constexpr const char* kLessAtEnd = "(END)";
constexpr const char* kLess = "/usr/bin/less";
constexpr int kFirstTextRow = 3;
constexpr int kLastTextRow = 23;
constexpr int kRows = 25;
constexpr testing_support::Millis kStartTimeout{10'000};
// Long enough for the written algorithm's step on the dense transcript, and for a page load
// of a gigabyte on a busy machine.
constexpr testing_support::Millis kStepTimeout{60'000};

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Format(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.2f" : "%.0f", value);
  return text;
}

// The rounds' lowest and highest figure.
std::string Spread(const std::vector<double>& values) {
  if (values.empty())
    return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return Format(*low) + " to " + Format(*high);
}

void Progress(const std::string& text) {
  std::cout << "viewer_bench: " << text << std::endl;
}

// Each text line starts with its number and a blank, so that a screen tells which lines it
// holds.
std::string Tag(std::int64_t line) {
  return std::to_string(line) + " ";
}

// The transcript of a size: "COLOR 12", then CR LF lines of 9 to 80 characters (a fixed
// pseudo-random sequence); `codes` puts a tab or a cursor move into every line. Returns the
// number of text lines.
std::int64_t WriteTranscript(const fs::path& path, std::uint64_t bytes, bool codes) {
  static const std::string kWords =
      "the quick brown fox jumps over the lazy dog and types one more line of its novel ";
  const std::string control_codes = {'\t', '\x1c', '\x1d', '\x1e', '\x1f'};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk = "COLOR 12";
  std::uint64_t written = 0;
  std::uint64_t state = 88172645463325252ULL;  // xorshift64
  std::int64_t lines = 0;
  while (written + chunk.size() < bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    ++lines;
    const std::string tag = Tag(lines);
    const std::size_t shortest = std::max(kShortestLine, tag.size());
    const std::size_t length = shortest + state % (kLongestLine - shortest + 1);
    chunk += "\r\n";
    chunk += tag;
    const std::size_t words = length - tag.size();
    chunk.append(kWords, static_cast<std::size_t>(state >> 32) % (kWords.size() - kLongestLine),
                 words);
    if (codes && words > 0)
      chunk[chunk.size() - words / 2 - 1] = control_codes[lines % control_codes.size()];
    if (chunk.size() >= kWriteChunkBytes) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      written += chunk.size();
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
  // On the disk before the program syncs it: C's sync then costs what it costs a user.
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0 || fsync(descriptor) != 0)
    throw std::runtime_error("cannot sync " + path.string());
  close(descriptor);
  return lines;
}

// A directory of the benchmark's own for the transcripts, removed with everything in it.
class DataDirectory {
 public:
  explicit DataDirectory(const fs::path& parent) {
    std::string pattern = (parent / "scribomata-viewer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a directory in " + parent.string());
    path_ = pattern;
  }
  ~DataDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------- the program and less

struct TerminalRound {
  double last_page = 0;
  double up = 0;
  double down = 0;
  double first_page = 0;
  double end = 0;
  double append = 0;
  double back = 0;
  double peak_mib = 0;
  double less_end = 0;
  double less_up = 0;
  double less_fast_end = 0;
  double less_fast_up = 0;
};

// The window the program shows ends at `line`, under its plain header.
std::function<bool()> WindowEndsAt(const testing_support::PtySession& session, std::int64_t line) {
  const std::string tag = Tag(line);
  return [&session, tag] {
    return session.RowText(kLastTextRow).starts_with(tag) &&
           session.RowText(1).find(kTitle) != std::string::npos &&
           session.RowText(1).find(kStopMark) == std::string::npos &&
           session.RowText(2).find(kViewerStatus) != std::string::npos;
  };
}

// Sends `key` and waits for `shown`: the milliseconds in between, or nothing.
std::optional<double> TimeKey(testing_support::PtySession& session, std::string_view key,
                              const std::function<bool()>& shown) {
  const auto start = Clock::now();
  session.Send(key);
  if (!session.WaitFor(shown, kStepTimeout))
    return std::nullopt;
  return MillisF(Clock::now() - start).count();
}

// The program from its colour menu: L, the steps, C and Esc back to the viewer. C writes a
// line end into the transcript, which is cut back afterwards.
bool MeasureProgram(const fs::path& directory, std::int64_t lines, TerminalRound& round,
                    std::string* why) {
  const fs::path transcript = directory / console::kTranscriptName;
  const std::uintmax_t size = fs::file_size(transcript);
  testing_support::PtySession program;
  testing_support::PtyOptions options;
  options.program = SCRIBOMATA_BINARY;
  options.args = {"--audio=none"};
  options.working_directory = directory.string();
  if (!program.Start(options)) {
    *why = program.error();
    return false;
  }
  if (!program.WaitForText(2, kMenuStatus, kStartTimeout)) {
    *why = "no colour menu";
    return false;
  }
  const auto first_page = [&program, window = WindowEndsAt(program, kPageLines)] {
    return program.RowText(kFirstTextRow).starts_with(Tag(1)) && window();
  };
  const auto typing = [&program] {
    return program.RowText(2).find(kTypingStatus) != std::string::npos;
  };
  // A line end behind the last line adds no line.
  const auto back = WindowEndsAt(program, lines);
  const struct {
    const char* name;
    std::string_view key;
    std::function<bool()> shown;
    double* millis;
  } steps[] = {
      {"L", "L", WindowEndsAt(program, lines), &round.last_page},
      {"Up", testing_support::keys::kUp, WindowEndsAt(program, lines - 1), &round.up},
      {"Down", testing_support::keys::kDown, WindowEndsAt(program, lines), &round.down},
      {"B", "B", first_page, &round.first_page},
      {"E", "E", WindowEndsAt(program, lines), &round.end},
      {"Up", testing_support::keys::kUp, WindowEndsAt(program, lines - 1), nullptr},
      {"C", "C", typing, &round.append},
      {"Esc", testing_support::keys::kEsc, back, &round.back},
  };
  for (const auto& step : steps) {
    const std::optional<double> millis = TimeKey(program, step.key, step.shown);
    if (!millis) {
      *why = std::string("no screen after ") + step.name;
      return false;
    }
    if (step.millis != nullptr)
      *step.millis = *millis;
  }
  round.peak_mib =
      static_cast<double>(bench_support::PeakResidentKiB(program.pid()).value_or(0)) / kBytesPerMiB;
  program.Send(testing_support::keys::kEsc);
  program.WaitExit(kStartTimeout);
  fs::resize_file(transcript, size);
  return true;
}

// less on the transcript: from its start to the last page (`+G`), then `k` a line up. With
// `-n` it counts no lines.
bool MeasureLess(const fs::path& directory, std::int64_t lines, bool count_lines, double& end_ms,
                 double& up_ms, std::string* why) {
  testing_support::PtySession less;
  testing_support::PtyOptions options;
  options.program = kLess;
  options.args = {"+G", console::kTranscriptName};
  if (!count_lines)
    options.args.insert(options.args.begin(), "-n");
  options.environment = {"LESSHISTFILE=-", "LESS="};
  options.working_directory = directory.string();
  const auto start = Clock::now();
  if (!less.Start(options)) {
    *why = less.error();
    return false;
  }
  const auto at_end = [&less, lines] {
    if (less.RowText(kRows).find(kLessAtEnd) == std::string::npos)
      return false;
    for (int row = 1; row < kRows; ++row) {
      if (less.RowText(row).starts_with(Tag(lines)))
        return true;
    }
    return false;
  };
  if (!less.WaitFor(at_end, kStepTimeout)) {
    *why = "less showed no last page";
    return false;
  }
  end_ms = MillisF(Clock::now() - start).count();
  const std::string before_last = Tag(lines - 1);
  const std::optional<double> up = TimeKey(
      less, "k", [&less, before_last] { return less.RowText(kRows - 1).starts_with(before_last); });
  if (!up) {
    *why = "less did not go up";
    return false;
  }
  up_ms = *up;
  less.Send("q");
  less.WaitExit(kStartTimeout);
  return true;
}

std::optional<TerminalRound> MeasureTerminal(const fs::path& directory, std::int64_t lines,
                                             std::string* why) {
  TerminalRound round;
  if (!MeasureProgram(directory, lines, round, why) ||
      !MeasureLess(directory, lines, true, round.less_end, round.less_up, why) ||
      !MeasureLess(directory, lines, false, round.less_fast_end, round.less_fast_up, why)) {
    return std::nullopt;
  }
  return round;
}

// ---------------------------------------------------------------- the screen model alone

// The whole program on the headless host, in the current directory.
class ModelRig {
 public:
  ModelRig() : machine_(host_.clock, audio_, machine::CardConfig{}), rt_(host_, machine_) {
    rt_.vars.TitleText = kTitle;
  }
  services::Runtime& rt() { return rt_; }

  // The viewer takes `key` and waits for the next.
  void Press(console::MainState (*viewer)(services::Runtime&), const std::string& key) {
    host_.Script(key);
    try {
      viewer(rt_);
    } catch (const testing_support::ScriptExhausted&) {
      return;
    }
  }

 private:
  testing_support::HeadlessHost host_;
  testing_support::RecordingSink audio_;
  machine::Machine machine_;
  services::Runtime rt_;
};

struct ModelRound {
  double last_page = 0;
  double later_step = 0;  // the slowest of Up, Down, B and E
  double up = 0;
  double end_after_growth = 0;
};

template <typename Action>
double TimeOf(Action action) {
  const auto start = Clock::now();
  action();
  return MillisF(Clock::now() - start).count();
}

// A round of the program's viewer, or the written algorithm's, from a page load of its own.
ModelRound MeasureModel(bool written) {
  const auto load = written ? literal_viewer::LoadLastPage : console::LoadLastPage;
  const auto viewer = written ? literal_viewer::RunViewer : console::RunViewer;
  ModelRig rig;
  ModelRound round;
  round.last_page = TimeOf([&] { load(rig.rt()); });
  const std::string up = testing_support::ExtendedKey(services::kScanUp);
  const std::string down = testing_support::ExtendedKey(services::kScanDown);
  round.up = TimeOf([&] { rig.Press(viewer, up); });
  for (const std::string& key : {down, std::string("B")})
    round.later_step = std::max(round.later_step, TimeOf([&] { rig.Press(viewer, key); }));
  round.later_step = std::max({round.later_step, round.up, TimeOf([&] { load(rig.rt()); })});
  if (written)
    return round;
  // Another copy of the program writes a line on: E shows the new end.
  const fs::path transcript = console::kTranscriptName;
  const std::uintmax_t size = fs::file_size(transcript);
  {
    std::ofstream out(transcript, std::ios::binary | std::ios::app);
    out << "\r\nwritten while viewed";
  }
  round.end_after_growth = TimeOf([&] { load(rig.rt()); });
  fs::resize_file(transcript, size);
  return round;
}

// ---------------------------------------------------------------- the run

struct Options {
  std::vector<std::string> sizes;
  int rounds = kDefaultRounds;
  fs::path parent = "/var/tmp";
  bool dense = true;
};

constexpr const char* kUsage =
    "usage: viewer_bench [--sizes=1M,10M,100M,1G] [--rounds=N] [--dir=DIR] [--no-dense]\n"
    "  the transcripts are written into a directory of their own in DIR (/var/tmp) and\n"
    "  removed at the end; 1G needs a gigabyte there. N is at least 3 (5).\n";

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--sizes=")) {
      std::string list = arg.substr(std::string("--sizes=").size());
      for (std::size_t comma; (comma = list.find(',')) != std::string::npos;) {
        options.sizes.push_back(list.substr(0, comma));
        list.erase(0, comma + 1);
      }
      options.sizes.push_back(list);
    } else if (arg.starts_with("--rounds=")) {
      options.rounds = std::atoi(arg.c_str() + std::string("--rounds=").size());
    } else if (arg.starts_with("--dir=")) {
      options.parent = arg.substr(std::string("--dir=").size());
    } else if (arg == "--no-dense") {
      options.dense = false;
    } else {
      return std::nullopt;
    }
  }
  if (options.rounds < kLeastRounds)
    return std::nullopt;
  return options;
}

void AddFigure(BudgetReport& report, const std::string& name, const std::vector<double>& values,
               double budget, const std::string& unit, const std::string& note) {
  report.Add(name, Median(values), budget, unit, "spread " + Spread(values) + "; " + note);
}

void MeasureSize(BudgetReport& report, const Size& size, const Options& options,
                 const fs::path& directory) {
  const fs::path transcript = directory / console::kTranscriptName;
  Progress(std::string("writing ") + size.name);
  const std::int64_t lines = WriteTranscript(transcript, size.bytes, false);
  const std::string name = size.name;
  std::vector<TerminalRound> rounds;
  std::string why;
  for (int round = 0; round < options.rounds; ++round) {
    Progress(name + ": the program and less, round " + std::to_string(round + 1));
    const std::optional<TerminalRound> measured = MeasureTerminal(directory, lines, &why);
    if (!measured)
      break;
    rounds.push_back(*measured);
  }
  const auto figure = [&](double TerminalRound::*field) {
    std::vector<double> values;
    values.reserve(rounds.size());
    for (const TerminalRound& round : rounds)
      values.push_back(round.*field);
    return values;
  };
  const std::string rounds_note =
      std::to_string(rounds.size()) + " rounds, " + std::to_string(lines) + " lines";
  if (rounds.size() < static_cast<std::size_t>(options.rounds)) {
    report.Missing("L, " + name, size.last_page_budget_ms, "ms", why);
  } else {
    AddFigure(report, "L, " + name, figure(&TerminalRound::last_page), size.last_page_budget_ms,
              "ms", rounds_note);
    const struct {
      const char* key;
      double TerminalRound::*field;
      double budget;
      const char* note;
    } steps[] = {
        {"Up", &TerminalRound::up, kStepBudgetMs, "after L"},
        {"Down", &TerminalRound::down, kStepBudgetMs, "after Up"},
        {"B", &TerminalRound::first_page, kStepBudgetMs, "after Down"},
        {"E", &TerminalRound::end, kStepBudgetMs, "after B"},
        {"C", &TerminalRound::append, size.last_page_budget_ms, "after Up; L's budget"},
    };
    for (const auto& step : steps) {
      AddFigure(report, std::string(step.key) + ", " + name, figure(step.field), step.budget, "ms",
                step.note);
    }
    const auto reference = [&](const std::string& figure_name, double TerminalRound::*field,
                               const std::string& note) {
      const std::vector<double> values = figure(field);
      report.Reference(figure_name + ", " + name, Median(values), "ms",
                       "spread " + Spread(values) + note);
    };
    reference("Esc after C", &TerminalRound::back,
              "; most of it the sync of the transcript as typing closes it");
    reference("less +G", &TerminalRound::less_end, "; from its start, counting lines");
    reference("less k", &TerminalRound::less_up, "");
    reference("less -n +G", &TerminalRound::less_fast_end, "; from its start, no line numbers");
    reference("less -n, k", &TerminalRound::less_fast_up, "");
    if (name == kMemorySize) {
      AddFigure(report, "peak memory, " + name, figure(&TerminalRound::peak_mib),
                kPeakMemoryBudgetMiB, "MiB", "VmHWM after the steps");
    }
  }

  // The screen model alone: what the terminal adds is left out.
  std::vector<double> model_last_page;
  std::vector<double> model_step;
  std::vector<double> model_growth;
  const fs::path before = fs::current_path();
  fs::current_path(directory);
  for (int round = 0; round < options.rounds; ++round) {
    const ModelRound measured = MeasureModel(false);
    model_last_page.push_back(measured.last_page);
    model_step.push_back(measured.later_step);
    model_growth.push_back(measured.end_after_growth);
  }
  fs::current_path(before);
  report.Reference("L, " + name + ", screen model", Median(model_last_page), "ms",
                   "spread " + Spread(model_last_page));
  report.Reference("slowest later step, " + name + ", screen model", Median(model_step), "ms",
                   "spread " + Spread(model_step) + "; Up, Down, B, E");
  AddFigure(report, "E after a line was written on, " + name + ", screen model", model_growth,
            kStepBudgetMs, "ms", "learned on from near the old end");
  fs::remove(transcript);
}

// A transcript with a code in every line, beside the written algorithm, on the screen model.
void MeasureDense(BudgetReport& report, const Options& options, const fs::path& directory) {
  Progress("a transcript dense with control codes, beside the written algorithm");
  WriteTranscript(directory / console::kTranscriptName, kDenseBytes, true);
  const fs::path before = fs::current_path();
  fs::current_path(directory);
  std::vector<double> program_last_page;
  std::vector<double> written_last_page;
  std::vector<double> program_up;
  std::vector<double> written_up;
  for (int round = 0; round < options.rounds; ++round) {
    const ModelRound program = MeasureModel(false);
    const ModelRound written = MeasureModel(true);
    program_last_page.push_back(program.last_page);
    written_last_page.push_back(written.last_page);
    program_up.push_back(program.up);
    written_up.push_back(written.up);
  }
  fs::current_path(before);
  const double last_page_ratio = Median(program_last_page) / Median(written_last_page);
  const double up_ratio = Median(program_up) / Median(written_up);
  report.Add("L, 10M of codes, against the written algorithm", last_page_ratio, kDenseRatioBudget,
             "x",
             Format(Median(program_last_page)) + " ms against " +
                 Format(Median(written_last_page)) + " ms; screen model");
  report.Add("Up, 10M of codes, against the written algorithm", up_ratio, kDenseRatioBudget, "x",
             Format(Median(program_up)) + " ms against " + Format(Median(written_up)) +
                 " ms; screen model");
  fs::remove(directory / console::kTranscriptName);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (access(SCRIBOMATA_BINARY, X_OK) != 0) {
    std::cerr << "viewer_bench: " << SCRIBOMATA_BINARY << " is not built\n";
    return 1;
  }
  BudgetReport report("The viewer at any size (" + std::string(SCRIBOMATA_BINARY) + ")");
  try {
    const DataDirectory directory(options->parent);
    for (const Size& size : kSizes) {
      const bool wanted = options->sizes.empty() ||
                          std::find(options->sizes.begin(), options->sizes.end(), size.name) !=
                              options->sizes.end();
      if (wanted)
        MeasureSize(report, size, *options, directory.path());
    }
    if (options->dense)
      MeasureDense(report, *options, directory.path());
  } catch (const std::exception& failure) {
    std::cerr << "viewer_bench: " << failure.what() << "\n";
    return 1;
  }
  report.Remark("the program in a pseudo-terminal (--audio=none, xterm-256color), less " +
                std::string("beside it on the same file; ") + std::to_string(options->rounds) +
                " rounds, each figure their median");
  report.Print(std::cout);
  return report.AllPassed() ? 0 : 1;
}
