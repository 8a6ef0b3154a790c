/*
 * Runs the registered benchmarks once, keeps their times while they print to the console, and
 * turns those times into a table of verdicts. The run must finish before the budgets are looked
 * up, by benchmark name, in what the reporter kept. A time becomes a scaled figure, an error
 * becomes a missing figure, and the table's overall verdict becomes the exit status.
 */
#include "support/benchmark_budgets.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "support/budget_report.h"

namespace bench_support {

namespace {

constexpr double kMillisPerSecond = 1000;

// Prints as the console reporter does and keeps each benchmark's time in milliseconds;
// with repetitions, the median stands for the benchmark.
class RecordingReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      // A failed run has no usable time, so it is kept out of both time maps.
      if (run.error_occurred) {
        errors_[name] = run.error_message;
        continue;
      }
      // The adjusted time is per iteration in the run's own unit, and dividing by the multiplier
      // gives seconds: 2,000,000 ns / 1e9 * 1000 = 2 ms.
      const double ms = run.GetAdjustedRealTime() /
                        benchmark::GetTimeUnitMultiplier(run.time_unit) * kMillisPerSecond;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median")
          medians_[name] = ms;
      } else {
        iterations_[name] = ms;
      }
    }
  }

  // The median wins over a single run; without repetitions there is no median and the plain time
  // is used.
  std::optional<double> Millis(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end())
      return it->second;
    if (auto it = iterations_.find(name); it != iterations_.end())
      return it->second;
    return std::nullopt;
  }
  std::optional<std::string> Error(const std::string& name) const {
    if (auto it = errors_.find(name); it != errors_.end())
      return it->second;
    return std::nullopt;
  }

 private:
  std::map<std::string, std::string> errors_;
  std::map<std::string, double> medians_;
  std::map<std::string, double> iterations_;
};

}  // namespace

int RunBenchmarksAgainstBudgets(int argc, char** argv, const std::string& title,
                                const std::vector<TimeBudget>& budgets) {
  // Initialize removes the flags it knows from argv, so whatever is left is unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  BudgetReport report(title);
  for (const TimeBudget& budget : budgets) {
    if (const auto ms = reporter.Millis(budget.benchmark)) {
      // With a scale of 3, a measured 8 ms is judged as 24 ms.
      report.Add(budget.figure, *ms * budget.scale, budget.budget_ms, "ms", budget.note);
    } else if (const auto error = reporter.Error(budget.benchmark)) {
      report.Missing(budget.figure, budget.budget_ms, "ms", *error);
    }
    // Neither: a filter left the benchmark out.
  }
  report.Print(std::cout);
  return report.AllPassed() ? 0 : 1;
}

}  // namespace bench_support
