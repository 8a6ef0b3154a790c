/*
 * Keeps a private copy of a frame and reports whether taking a new one altered it.
 */
#include "host/window/screen_snapshot.h"

#include <algorithm>

namespace host {

bool ScreenSnapshot::Take(FrameView& frame) {
  RowSet rows = frame.TakeChangedRows();
  if (!complete_) {
    // The first time the copy holds only default cells, so the frame's own report of changes is
    // not enough.
    rows.set();
    complete_ = true;
  }
  bool differs = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (!rows.test(static_cast<std::size_t>(row)))
      continue;
    const TextCell* cells = frame.Row(row);
    auto& copy = cells_[static_cast<std::size_t>(row - 1)];
    // A row reported as changed may hold the same cells again; comparing first keeps that from
    // counting as a difference.
    if (!std::equal(cells, cells + kScreenColumns, copy.begin())) {
      std::copy(cells, cells + kScreenColumns, copy.begin());
      differs = true;
    }
  }
  const int cursor_row = frame.VisibleCursorRow();
  const int cursor_column = frame.VisibleCursorColumn();
  const bool taken_over = frame.TakenOver();
  differs = differs || cursor_row != cursor_row_ || cursor_column != cursor_column_ ||
            taken_over != taken_over_;
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
  taken_over_ = taken_over;
  return differs;
}

}  // namespace host
