#include "host/terminal/cursor_motion.h"

#include "host/terminal/terminfo_strings.h"

namespace host {
namespace {

// Writing cells again costs a byte or more a cell: beyond a few it never wins.
constexpr int kMostReprinted = 8;

// Replaces `*best` by `candidate` when that is shorter or there is none yet.
void Keep(std::string&& candidate, bool* have, std::string* best) {
  // On a tie the earlier candidate stays.
  if (!*have || candidate.size() < best->size()) {
    *best = std::move(candidate);
    *have = true;
  }
}

}  // namespace

bool CursorMotion::Steps(const std::string& step, const std::string& by_count, int count,
                         std::string* out) const {
  bool have = false;
  std::string best;
  if (!by_count.empty())
    Keep(Expanded(by_count, {count}), &have, &best);
  // The length is worked out before the text is built: a 3-byte step taken 4 times makes 12 bytes
  // and loses to a 5-byte move by count.
  if (!step.empty() && (!have || step.size() * static_cast<std::size_t>(count) < best.size())) {
    std::string steps;
    for (int i = 0; i < count; ++i)
      steps += step;
    Keep(std::move(steps), &have, &best);
  }
  if (have)
    out->append(best);
  return have;
}

bool CursorMotion::Vertical(int from, int to, std::string* out) const {
  // Nothing to do counts as success, so that a route along one row is not dropped.
  if (from == to)
    return true;
  bool have = false;
  std::string best;
  if (!caps_.vpa.empty())
    Keep(Expanded(caps_.vpa, {to}), &have, &best);
  std::string relative;
  // Down only by a count: the single step is often a line feed.
  const bool moved = to < from ? Steps(caps_.cuu1, caps_.cuu, from - to, &relative)
                               : Steps({}, caps_.cud, to - from, &relative);
  if (moved)
    Keep(std::move(relative), &have, &best);
  if (have)
    out->append(best);
  return have;
}

bool CursorMotion::Horizontal(int row, int from, int to, const Reprinter* reprinter,
                              std::string* out) const {
  if (from == to)
    return true;
  bool have = false;
  std::string best;
  if (!caps_.hpa.empty())
    Keep(Expanded(caps_.hpa, {to}), &have, &best);
  std::string relative;
  const bool moved = to < from ? Steps(caps_.cub1, caps_.cub, from - to, &relative)
                               : Steps(caps_.cuf1, caps_.cuf, to - from, &relative);
  if (moved)
    Keep(std::move(relative), &have, &best);
  // Writing cells moves the cursor only to the right.
  if (reprinter != nullptr && to > from && to - from <= kMostReprinted) {
    std::string cells;
    if (reprinter->Reprint(row, from, to, &cells))
      Keep(std::move(cells), &have, &best);
  }
  if (have)
    out->append(best);
  return have;
}

void CursorMotion::Append(CursorPosition from, CursorPosition to, const Reprinter* reprinter,
                          std::string* out) const {
  if (from.known() && from == to)
    return;
  // Most moves are a step or two along the row (the cursor put back on the mark): a move of
  // one byte is as short as any can be, and no other need be worked out.
  if (from.known() && from.row == to.row) {
    std::string moves;
    if (Horizontal(to.row, from.column, to.column, reprinter, &moves) && moves.size() == 1) {
      out->append(moves);
      return;
    }
  }
  bool have = false;
  std::string best;
  Keep(Expanded(caps_.cup, {to.row, to.column}), &have, &best);
  auto try_from = [&](const std::string& start, int row, int column) {
    std::string moves = start;
    if (Vertical(row, to.row, &moves) && Horizontal(to.row, column, to.column, reprinter, &moves))
      Keep(std::move(moves), &have, &best);
  };
  if (!caps_.home.empty())
    try_from(caps_.home, 0, 0);
  if (from.known()) {
    try_from({}, from.row, from.column);
    if (from.column != 0)
      try_from(caps_.cr, from.row, 0);
  }
  out->append(best);
}

}  // namespace host
