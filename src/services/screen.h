#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/seam/display.h"

namespace services {

// The 80 x 25 colour text screen: cells, cursor, current colour and the print window of
// rows 1 to 24. It is the truth of what the screen shows; the display only draws it.
class Screen final : public host::FrameView {
 public:
  static constexpr int kRows = host::kScreenRows;
  static constexpr int kColumns = host::kScreenColumns;
  static constexpr int kLastPrintRow = host::kLastPrintRow;

  // The cursor starts where the screen's cursor stood when the program started.
  explicit Screen(host::Display& display, int start_row = 1, int start_column = 1);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void ClearScreen();
  // Foreground 0 to 31 (16 and up blink); the background stays. Out of range raises 5.
  void SetColour(int foreground);
  void SetColour(int foreground, int background);
  void SelectTextScreen();
  void PlaceCursor(int row, int column);
  void PrintText(const std::string& text);
  void PrintLine(const std::string& text);
  int CursorRow() const;
  int CursorColumn() const;

  // Whether printing `text` only writes its codes as glyphs: none rings, moves the cursor,
  // clears the screen or ends a line.
  static bool PrintsOnlyGlyphs(std::string_view text);

  // What printing changes: the print window (rows 1 to 24), the cursor and the colour.
  struct PrintWindow {
    std::array<std::array<host::TextCell, kColumns>, kLastPrintRow> rows{};
    int row = 1;
    int column = 1;
    bool wrap_pending = false;
    std::uint8_t attribute = 0;
  };
  PrintWindow SavePrintWindow() const;
  // Puts back what SavePrintWindow gave; row 25 stays as it is.
  void RestorePrintWindow(const PrintWindow& window);

  // While bells are held, a bell code printed rings nothing; ReleaseBells then rings once
  // when any came.
  void HoldBells();
  void ReleaseBells();

  std::uint8_t attribute() const { return attribute_; }
  host::TextCell Cell(int row, int column) const;
  // The 80 codes of a row as a text, for tests and reports.
  std::string RowText(int row) const;
  bool wrap_pending() const { return wrap_pending_; }

  // host::FrameView
  const host::TextCell* Row(int row) const override;
  host::RowSet TakeChangedRows() override;
  int VisibleCursorRow() const override;
  int VisibleCursorColumn() const override;
  bool TakenOver() const override { return taken_over_; }

 private:
  using CellRow = std::array<host::TextCell, kColumns>;

  CellRow& RowCells(int row);
  void StartUpScroll();
  // Fit test, then each code as a glyph or a control action.
  void PrintCodes(const std::string& text);
  void EndLine();
  void WriteGlyph(std::uint8_t code);
  void ControlAction(std::uint8_t code);
  void ScrollPrintWindow();
  void Touch(int row);
  void Notify();

  host::Display& display_;
  // Rows are reached through an index so that a scroll moves 23 indices, not 23 rows.
  std::array<CellRow, kRows + 1> cells_{};
  std::array<int, kRows + 1> row_index_{};
  host::RowSet changed_;
  int row_ = 1;
  int column_ = 1;
  bool wrap_pending_ = false;
  bool start_up_scroll_pending_ = false;
  bool taken_over_ = false;
  bool bells_held_ = false;
  bool bell_held_ = false;
  std::uint8_t attribute_ = 0x07;
};

}  // namespace services
