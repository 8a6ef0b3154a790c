#pragma once

#include <string>
#include <vector>

namespace bench_support {

// A Google Benchmark whose real time per iteration, times `scale`, must stay within a
// budget in milliseconds.
struct TimeBudget {
  std::string benchmark;  // the benchmark's name as it reports it
  std::string figure;     // what the scaled time stands for
  double scale = 1;
  double budget_ms = 0;
  std::string note;
};

// Runs the registered benchmarks as BENCHMARK_MAIN would, then prints each budgeted figure
// with its verdict. Returns the exit status: 0 when every figure is within its budget.
int RunBenchmarksAgainstBudgets(int argc, char** argv, const std::string& title,
                                const std::vector<TimeBudget>& budgets);

}  // namespace bench_support
