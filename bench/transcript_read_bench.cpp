// Reading a long transcript: line by line with ReadLine, as the first page is read and as the
// viewer learns the lines that print more than glyphs, and the line index's one pass over it,
// which learns plain text a block at a time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/seam/file_system.h"
#include "services/files.h"
#include "services/line_index.h"
#include "support/benchmark_budgets.h"

namespace {

constexpr int kTranscriptLines = 30000;
constexpr int kFirstTextRow = 3;
constexpr double kReadBudgetMs = 30;
// A gigabyte learned within the 150 ms of its last page, for these 2 MB of lines.
constexpr double kLearnBudgetMs = 0.3;

// A transcript of typical typed lines in a directory of its own, removed afterwards.
class Transcript {
 public:
  Transcript() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "scribomata-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    std::ofstream out(path(), std::ios::binary);
    out << "COLOR 12\r\n";
    for (int i = 0; i < kTranscriptLines; ++i) {
      out << "Line " << i << " of a transcript typed on the old machine, key by key.\r\n";
    }
  }
  ~Transcript() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::string path() const { return (directory_ / "PRINTCOL.TXT").string(); }

 private:
  std::filesystem::path directory_;
};

void BM_ReadWholeTranscript(benchmark::State& state) {
  Transcript transcript;
  host::FileSystem file_system;
  services::FileTable files(file_system);
  std::size_t bytes = 0;
  for (auto _ : state) {
    files.OpenFile(transcript.path(), 1, services::FileMode::kInput);
    while (!files.AtEndOfFile(1)) {
      std::string line = files.ReadLine(1);
      bytes += line.size();
      benchmark::DoNotOptimize(line);
    }
    files.CloseFile(1);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["lines"] = kTranscriptLines + 1;
}
BENCHMARK(BM_ReadWholeTranscript)->Unit(benchmark::kMillisecond);

// The index learns the transcript afresh each time, as after a change to it.
void BM_LearnTranscript(benchmark::State& state) {
  Transcript transcript;
  host::FileSystem file_system;
  services::FileTable files(file_system);
  for (auto _ : state) {
    services::LineIndex index;
    files.OpenFile(transcript.path(), 1, services::FileMode::kInput);
    files.ReadLine(1);
    index.Follow(files, 1, kFirstTextRow);
    benchmark::DoNotOptimize(index.lines());
    files.CloseFile(1);
  }
  state.counters["lines"] = kTranscriptLines;
}
BENCHMARK(BM_LearnTranscript)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarksAgainstBudgets(
      argc, argv, "Transcript reading",
      {{"BM_ReadWholeTranscript", "reading a 30,000-line transcript", 1, kReadBudgetMs,
        "line by line"},
       {"BM_LearnTranscript", "learning a 30,000-line transcript", 1, kLearnBudgetMs,
        "the line index's pass"}});
}
