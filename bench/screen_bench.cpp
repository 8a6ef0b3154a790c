// Printing and scrolling cost of the screen model, without any terminal behind it.
#include <string>

#include <benchmark/benchmark.h>

#include "services/screen.h"
#include "support/benchmark_budgets.h"
#include "support/headless_host.h"

namespace {

// Every line ends on row 24, so each one scrolls the print window.
void BM_PrintLines(benchmark::State& state) {
  testing_support::RecordingDisplay display;
  services::Screen screen(display);
  const std::string line = "The quick brown fox jumps over the lazy dog, line after line.";
  screen.PlaceCursor(24, 1);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i)
      screen.PrintLine(line);
    benchmark::DoNotOptimize(screen.Row(23));
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PrintLines);

// One character at a time, as typing prints it.
void BM_PrintCharacters(benchmark::State& state) {
  testing_support::RecordingDisplay display;
  services::Screen screen(display);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i)
      screen.PrintText("a");
    benchmark::DoNotOptimize(screen.Row(24));
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PrintCharacters);

}  // namespace

// A viewer step prints up to 30,000 lines; their printing alone must fit in the step.
int main(int argc, char** argv) {
  return bench_support::RunBenchmarksAgainstBudgets(
      argc, argv, "Screen model",
      {{"BM_PrintLines", "printing 30,000 scrolling lines", 3, 30, "a viewer step's printing"}});
}
