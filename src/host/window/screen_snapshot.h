#pragma once

#include <array>

#include "host/seam/display.h"

namespace host {

// A copy of the cells and the cursor of the screen model, handed from the program's thread
// to the window's. Read back as a frame in which every row counts as changed.
class ScreenSnapshot final : public FrameView {
 public:
  // Copies the rows of `frame` that it reports changed (all of them the first time) and the
  // cursor. True when anything differs from what the snapshot held.
  bool Take(FrameView& frame);

  const TextCell* Row(int row) const override { return cells_[row - 1].data(); }
  RowSet TakeChangedRows() override { return RowSet().set(); }
  int VisibleCursorRow() const override { return cursor_row_; }
  int VisibleCursorColumn() const override { return cursor_column_; }
  bool TakenOver() const override { return taken_over_; }

 private:
  std::array<std::array<TextCell, kScreenColumns>, kScreenRows> cells_{};
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool taken_over_ = false;
  bool complete_ = false;  // every row has been copied once
};

}  // namespace host
