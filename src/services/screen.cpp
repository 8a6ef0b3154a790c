/*
 * Keeps the text screen as a model of cells, cursor and colour, and tells the display when it has
 * changed. Printed text passes a fit test, then each code becomes a glyph or a control action.
 * Changed rows gather in a set that the display takes and empties when it draws. A wrap after
 * column 80 stays pending until something needs the next row, so a full last row does not scroll
 * at once.
 */
#include "services/screen.h"

#include <algorithm>
#include <stdexcept>

#include "services/service_error.h"

namespace services {

namespace {

constexpr std::uint8_t kBlank = ' ';
// An attribute byte holds the foreground in bits 0 to 3, the background in bits 4 to 6 and
// blinking in bit 7.
constexpr std::uint8_t kForegroundMask = 0x0F;
constexpr std::uint8_t kBackgroundMask = 0x70;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kBackgroundShift = 4;
constexpr int kMaxForeground = 31;
constexpr int kMaxBackground = 15;
constexpr int kFirstBlinkingForeground = 16;
constexpr int kTabWidth = 8;
// A text this long never fits on the rest of a row, wherever the cursor stands.
constexpr std::size_t kNeverFitsLength = 256;

enum ControlCode : std::uint8_t {
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kCarriageReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

// Codes below 32 that are not listed, such as 0 or 27, count as glyphs.
bool IsControlCode(std::uint8_t code) {
  switch (code) {
    case kBell:
    case kTab:
    case kLineFeed:
    case kHome:
    case kFormFeed:
    case kCarriageReturn:
    case kCursorRight:
    case kCursorLeft:
    case kCursorUp:
    case kCursorDown:
      return true;
    default:
      return false;
  }
}

int Clamp(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

Screen::Screen(host::Display& display, int start_row, int start_column) : display_(display) {
  // Rows count from 1, so entry 0 stands for no screen row. Scrolling rotates entries 1 to 24
  // only, which keeps row 25 in place.
  for (int row = 0; row <= kRows; ++row) {
    row_index_[row] = row;
  }
  row_ = Clamp(start_row, 1, kRows);
  column_ = Clamp(start_column, 1, kColumns);
  if (row_ == kRows) {
    // The first output must stand on a fresh row 24 below what the screen already shows.
    row_ = kLastPrintRow;
    start_up_scroll_pending_ = true;
  }
}

// Blanks rows 1 to 24 in the current colour; the cells of row 25 keep their content.
void Screen::ClearScreen() {
  StartUpScroll();
  for (int row = 1; row <= kLastPrintRow; ++row) {
    RowCells(row).fill(host::TextCell{kBlank, attribute_});
    Touch(row);
  }
  row_ = 1;
  column_ = 1;
  wrap_pending_ = false;
  if (!taken_over_) {
    taken_over_ = true;
    // The whole screen is now drawn from the model, row 25 included.
    changed_.set();
  }
  Notify();
}

void Screen::SetColour(int foreground) {
  // The masked background is 0 to 7, so it passes the range check. The old blink bit is dropped
  // and follows the new foreground alone.
  SetColour(foreground, (attribute_ & kBackgroundMask) >> kBackgroundShift);
}

void Screen::SetColour(int foreground, int background) {
  if (foreground < 0 || foreground > kMaxForeground || background < 0 ||
      background > kMaxBackground) {
    throw ServiceError(kIllegalFunctionCall);
  }
  StartUpScroll();
  // Foreground 30 on background 1 gives 0x80, 0x10 and 0x0E, together 0x9E. The mask drops the top
  // bit of the background, so 9 gives the same colour as 1.
  std::uint8_t blink = foreground >= kFirstBlinkingForeground ? kBlinkBit : 0;
  attribute_ =
      static_cast<std::uint8_t>(blink | ((background << kBackgroundShift) & kBackgroundMask) |
                                (foreground & kForegroundMask));
  Notify();
}

void Screen::SelectTextScreen() {
  // The colour text screen is the only one there is, so it is always selected already.
}

void Screen::PlaceCursor(int row, int column) {
  // The check comes before the start-up scroll, so a refused call leaves the screen unchanged. Row
  // 25 is allowed here although printing never wraps into it.
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw ServiceError(kIllegalFunctionCall);
  }
  StartUpScroll();
  row_ = row;
  column_ = column;
  wrap_pending_ = false;
  Notify();
}

void Screen::PrintText(const std::string& text) {
  StartUpScroll();
  PrintCodes(text);
  Notify();
}

void Screen::PrintLine(const std::string& text) {
  StartUpScroll();
  PrintCodes(text);
  // After exactly 80 glyphs from column 1 the wrap is still pending; EndLine uses it up, so no
  // blank row follows.
  EndLine();
  Notify();
}

bool Screen::PrintsOnlyGlyphs(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return IsControlCode(static_cast<std::uint8_t>(c)); });
}

Screen::PrintWindow Screen::SavePrintWindow() const {
  PrintWindow window;
  for (int row = 1; row <= kLastPrintRow; ++row) {
    const host::TextCell* cells = Row(row);
    std::copy(cells, cells + kColumns, window.rows[row - 1].begin());
  }
  window.row = row_;
  window.column = column_;
  window.wrap_pending = wrap_pending_;
  window.attribute = attribute_;
  return window;
}

void Screen::RestorePrintWindow(const PrintWindow& window) {
  // A scroll still owed must happen before the copy, or the next output would shift the restored
  // rows up by one.
  StartUpScroll();
  for (int row = 1; row <= kLastPrintRow; ++row) {
    RowCells(row) = window.rows[row - 1];
    Touch(row);
  }
  row_ = window.row;
  column_ = window.column;
  wrap_pending_ = window.wrap_pending;
  attribute_ = window.attribute;
  Notify();
}

void Screen::HoldBells() {
  bells_held_ = true;
  bell_held_ = false;
}

void Screen::ReleaseBells() {
  // The answer is taken before both flags are cleared. Three bells during a hold ring once, and a
  // release without a hold rings nothing.
  const bool ring = bells_held_ && bell_held_;
  bells_held_ = false;
  bell_held_ = false;
  if (ring)
    display_.Beep();
}

// Reports where the next glyph would go: after column 80 of row 10 that is row 11, column 1. On
// row 24 it stays 24, because the wrap scrolls.
int Screen::CursorRow() const {
  if (!wrap_pending_) {
    return row_;
  }
  return row_ >= kLastPrintRow ? kLastPrintRow : row_ + 1;
}

int Screen::CursorColumn() const {
  return wrap_pending_ ? 1 : column_;
}

host::TextCell Screen::Cell(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw std::out_of_range("screen cell");
  }
  return Row(row)[column - 1];
}

std::string Screen::RowText(int row) const {
  std::string text(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) {
    text[column - 1] = static_cast<char>(Cell(row, column).code);
  }
  return text;
}

const host::TextCell* Screen::Row(int row) const {
  return cells_.at(row_index_.at(row)).data();
}

// Hands over the set and empties it, so the caller must draw all the rows it gets: they are not
// reported again until they change again.
host::RowSet Screen::TakeChangedRows() {
  host::RowSet rows = changed_;
  changed_.reset();
  return rows;
}

int Screen::VisibleCursorRow() const {
  return row_;
}

// While wrap is pending the cursor still shows on column 80 of its row.
int Screen::VisibleCursorColumn() const {
  return column_;
}

Screen::CellRow& Screen::RowCells(int row) {
  return cells_[row_index_[row]];
}

void Screen::StartUpScroll() {
  if (!start_up_scroll_pending_) {
    return;
  }
  start_up_scroll_pending_ = false;
  ScrollPrintWindow();
}

void Screen::PrintCodes(const std::string& text) {
  bool at_row_start = column_ == 1 && !wrap_pending_;
  // From column 71 there is room for 10 codes: a text of 10 stays on the row, one of 11 starts on
  // the next. Control codes count towards the length too. At the start of a row no line is ended,
  // since that would leave a blank row; a long text simply wraps.
  std::size_t room = wrap_pending_ ? 0 : static_cast<std::size_t>(kColumns + 1 - column_);
  if (!text.empty() && !at_row_start && (text.size() > room || text.size() >= kNeverFitsLength)) {
    EndLine();
  }
  for (char c : text) {
    auto code = static_cast<std::uint8_t>(c);
    if (IsControlCode(code)) {
      ControlAction(code);
    } else {
      WriteGlyph(code);
    }
  }
}

// From row 25 this also scrolls rows 1 to 24 and goes on at row 24, so row 25 is never scrolled.
void Screen::EndLine() {
  column_ = 1;
  wrap_pending_ = false;
  if (row_ >= kLastPrintRow) {
    ScrollPrintWindow();
    row_ = kLastPrintRow;
  } else {
    ++row_;
  }
}

void Screen::WriteGlyph(std::uint8_t code) {
  if (wrap_pending_) {
    EndLine();
  }
  RowCells(row_)[column_ - 1] = host::TextCell{code, attribute_};
  Touch(row_);
  if (column_ == kColumns) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void Screen::ControlAction(std::uint8_t code) {
  switch (code) {
    case kBell:
      if (bells_held_) {
        bell_held_ = true;
      } else {
        display_.Beep();
      }
      break;
    case kTab:
      // Writes at least one blank and stops at columns 9, 17 and so on: from column 3 it fills 3
      // to 8. From column 73 it fills up to 80 and stops there with the wrap pending.
      do {
        WriteGlyph(kBlank);
      } while (!wrap_pending_ && column_ % kTabWidth != 1);
      break;
    // Each of the two ends a line, so a CR LF pair inside a text moves down two rows.
    case kLineFeed:
    case kCarriageReturn:
      EndLine();
      break;
    case kHome:
      row_ = 1;
      column_ = 1;
      wrap_pending_ = false;
      break;
    case kFormFeed:
      ClearScreen();
      break;
    case kCursorRight:
      // A pending wrap counts as column 80: the move goes where the next glyph would.
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ < kLastPrintRow) {
        ++row_;
        column_ = 1;
        wrap_pending_ = false;
      }
      break;
    case kCursorLeft:
      if (wrap_pending_) {
        column_ = kColumns - 1;
        wrap_pending_ = false;
      } else if (column_ > 1) {
        // From column 1 the cursor goes back to column 80 of the row above, except on rows 1 and
        // 25, where it stays.
        --column_;
      } else if (row_ > 1 && row_ < kRows) {
        --row_;
        column_ = kColumns;
      }
      break;
    case kCursorUp:
      if (row_ > 1 && row_ < kRows) {
        --row_;
      }
      break;
    case kCursorDown:
      if (row_ < kLastPrintRow) {
        ++row_;
      }
      break;
    default:
      break;
  }
}

void Screen::ScrollPrintWindow() {
  // Row 1's cells are lost: its storage comes round as the new blank row 24.
  std::rotate(row_index_.begin() + 1, row_index_.begin() + 2,
              row_index_.begin() + kLastPrintRow + 1);
  RowCells(kLastPrintRow).fill(host::TextCell{kBlank, attribute_});
  // Every row from 1 to 24 now shows other storage, so all of them must be drawn again.
  for (int row = 1; row <= kLastPrintRow; ++row) {
    Touch(row);
  }
}

void Screen::Touch(int row) {
  changed_.set(static_cast<std::size_t>(row));
}

void Screen::Notify() {
  display_.Changed(*this);
}

}  // namespace services
