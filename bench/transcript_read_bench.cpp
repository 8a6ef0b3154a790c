// Reading a long transcript line by line, as the viewer does for every scroll step.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/seam/file_system.h"
#include "services/files.h"
#include "support/benchmark_budgets.h"

namespace {

constexpr int kTranscriptLines = 30000;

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

}  // namespace

// A viewer step reads the whole transcript; the reading alone must fit in the step.
int main(int argc, char** argv) {
  return bench_support::RunBenchmarksAgainstBudgets(
      argc, argv, "Transcript reading",
      {{"BM_ReadWholeTranscript", "reading a 30,000-line transcript", 1, 30,
        "a viewer step's reading"}});
}
