#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/seam/display.h"

namespace host {

// A screen model the test sets cell by cell.
class FakeFrame final : public FrameView {
 public:
  FakeFrame() { changed_.set(); }
  const TextCell* Row(int row) const override { return cells_[row].data(); }
  RowSet TakeChangedRows() override {
    RowSet rows = changed_;
    changed_.reset();
    return rows;
  }
  int VisibleCursorRow() const override { return cursor_row; }
  int VisibleCursorColumn() const override { return cursor_column; }
  bool TakenOver() const override { return taken_over; }

  void Put(int row, int column, std::uint8_t code, std::uint8_t attribute = 0x07) {
    cells_[row][column - 1] = TextCell{code, attribute};
    changed_.set(row);
  }
  void PutText(int row, int column, const std::string& text, std::uint8_t attribute = 0x07) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      Put(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), attribute);
    }
  }
  // Rows 2 to 24 move up by one and row 24 is left blank, as printing at the bottom does.
  void ScrollPrintRows() {
    for (int row = 1; row < 24; ++row)
      cells_[row] = cells_[row + 1];
    cells_[24] = {};
    for (int row = 1; row <= 24; ++row)
      changed_.set(row);
  }

  int cursor_row = 1;
  int cursor_column = 1;
  bool taken_over = false;

 private:
  std::array<std::array<TextCell, kScreenColumns>, kScreenRows + 1> cells_{};
  RowSet changed_;
};

}  // namespace host
