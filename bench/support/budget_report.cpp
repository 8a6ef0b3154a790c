/*
 * Collects figures with upper limits and prints them as an aligned table, with a verdict on each
 * row and one for the whole. Measured, missing and reference figures share one record and differ
 * by an empty value or a set flag. One pass rule reads these for both the rows and the summary, so
 * the two agree.
 */
#include "support/budget_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench_support {

namespace {

constexpr int kMinimumNameWidth = 20;

std::string Number(double value) {
  char text[32];
  // Whole numbers as such; enough digits for the small budgets (0.1 %), no noise on the
  // large ones.
  const bool whole = value == std::floor(value) || std::fabs(value) >= 100;
  // 0.1 prints as 0.100, 2.5 as 2.50, 24 as 24 and 123.4 as 123.
  if (!whole && value < 1 && value > -1) {
    std::snprintf(text, sizeof text, "%.3f", value);
  } else if (!whole) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else {
    std::snprintf(text, sizeof text, "%.0f", value);
  }
  return text;
}

std::string WithUnit(double value, const std::string& unit) {
  return unit.empty() ? Number(value) : Number(value) + " " + unit;
}

// Text already at or over the width comes back whole, never cut.
std::string PaddedTo(std::string text, std::size_t width) {
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// A value equal to its budget passes. The check for a value comes before the dereference, so a
// missing figure fails.
bool Passes(const Figure& figure) {
  return figure.reference || (figure.value && *figure.value <= figure.budget);
}

void BudgetReport::Add(std::string name, double value, double budget, std::string unit,
                       std::string note) {
  figures_.push_back({std::move(name), value, budget, std::move(unit), std::move(note), false});
}

void BudgetReport::Missing(std::string name, double budget, std::string unit, std::string reason) {
  figures_.push_back(
      {std::move(name), std::nullopt, budget, std::move(unit), std::move(reason), false});
}

void BudgetReport::Reference(std::string name, double value, std::string unit, std::string note) {
  // The budget of 0 is only a filler: the flag keeps it from being compared or printed.
  figures_.push_back({std::move(name), value, 0, std::move(unit), std::move(note), true});
}

bool BudgetReport::AllPassed() const {
  // With no figures at all this is true, so an empty report passes.
  return std::all_of(figures_.begin(), figures_.end(), Passes);
}

void BudgetReport::Print(std::ostream& out) const {
  // The column grows to the longest name, which is why a separate two-space gap follows it.
  std::size_t name_width = kMinimumNameWidth;
  for (const Figure& figure : figures_)
    name_width = std::max(name_width, figure.name.size());
  constexpr std::size_t kValueWidth = 14;
  out << "\n" << title_ << "\n";
  out << PaddedTo("figure", name_width) << "  " << PaddedTo("measured", kValueWidth)
      << PaddedTo("budget (max)", kValueWidth) << "verdict\n";
  for (const Figure& figure : figures_) {
    const std::string measured =
        figure.value ? WithUnit(*figure.value, figure.unit) : std::string("-");
    const std::string budget =
        figure.reference ? std::string("-") : WithUnit(figure.budget, figure.unit);
    // The reference flag is tested first because Passes is also true for references. The trailing
    // space in "ref " keeps the notes aligned with those after PASS and FAIL.
    const char* verdict = figure.reference ? "ref " : Passes(figure) ? "PASS" : "FAIL";
    out << PaddedTo(figure.name, name_width) << "  " << PaddedTo(measured, kValueWidth)
        << PaddedTo(budget, kValueWidth) << verdict;
    if (!figure.note.empty())
      out << "  (" << figure.note << ")";
    out << "\n";
  }
  for (const std::string& remark : remarks_)
    out << "  " << remark << "\n";
  out << (AllPassed() ? "all figures within budget" : "SOME FIGURES OVER BUDGET") << "\n";
}

}  // namespace bench_support
