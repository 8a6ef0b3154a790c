#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bench_support {

// One measured figure beside its budget. Every budget is an upper limit.
struct Figure {
  std::string name;
  std::optional<double> value;  // empty: it could not be measured (that counts as a failure)
  double budget = 0;
  std::string unit;
  std::string note;        // how it was measured, or why it was not
  bool reference = false;  // shown for comparison only: no budget, no verdict
};

// The figures of one benchmark program, printed as a table with a verdict for each.
class BudgetReport {
 public:
  explicit BudgetReport(std::string title) : title_(std::move(title)) {}

  void Add(Figure figure) { figures_.push_back(std::move(figure)); }
  void Add(std::string name, double value, double budget, std::string unit, std::string note = {});
  void Missing(std::string name, double budget, std::string unit, std::string reason);
  // A figure of another program beside the budgeted ones, for comparison.
  void Reference(std::string name, double value, std::string unit, std::string note = {});
  // A line of context for the reader (a reference figure, a skipped comparison).
  void Remark(std::string text) { remarks_.push_back(std::move(text)); }

  bool AllPassed() const;
  void Print(std::ostream& out) const;

 private:
  std::string title_;
  std::vector<Figure> figures_;
  std::vector<std::string> remarks_;
};

bool Passes(const Figure& figure);

}  // namespace bench_support
