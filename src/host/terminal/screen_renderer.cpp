#include "host/terminal/screen_renderer.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <type_traits>

#include "host/common/cp437.h"
#include "host/terminal/terminfo_strings.h"

namespace host {
namespace {

constexpr int kLastColumn = kScreenColumns - 1;
constexpr int kCodes = 256;
constexpr int kBackgrounds = 8;
// Below this many changed cells a clear cannot pay for the pens and moves it brings.
constexpr int kClearWorthCells = 2 * kScreenColumns;
// What a clear costs beyond its own bytes: the pen for it, and a move afterwards.
constexpr int kClearOverhead = 12;

static_assert(std::has_unique_object_representations_v<TextCell>,
              "rows of cells are compared as bytes");

}  // namespace

ScreenRenderer::ScreenRenderer(TerminalCaps caps)
    : caps_(std::move(caps)), pens_(caps_), motion_(caps_) {
  for (int code = 0; code < kCodes; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    std::string& glyph = glyphs_[c];
    if (caps_.utf8) {
      AppendUtf8(Cp437ToUnicode(c), &glyph);
    } else {
      glyph.push_back(Cp437ToAscii(c));
    }
    same_glyph_[c] = c;
    for (int earlier = 0; earlier < code; ++earlier) {
      if (glyphs_[earlier] == glyph) {
        same_glyph_[c] = static_cast<std::uint8_t>(earlier);
        break;
      }
    }
  }
  blank_ = same_glyph_[' '];
  Invalidate();
}

void ScreenRenderer::SetTerminalSize(int rows, int columns) {
  if (rows == rows_ && columns == columns_)
    return;
  rows_ = rows;
  columns_ = columns;
  Invalidate();
}

void ScreenRenderer::Invalidate() {
  invalid_ = true;
  cursor_ = {};
  pen_ = Pen::Unknown();
  visibility_ = Visibility::kUnknown;
}

ScreenRenderer::Shown ScreenRenderer::Want(const TextCell& cell) const {
  const std::uint8_t glyph = same_glyph_[cell.code];
  const Pen& pen = pens_.ForAttribute(cell.attribute);
  return {glyph, glyph == blank_ ? BlankLook(pen) : pen};
}

bool ScreenRenderer::Fits(const Pen& pen, const Shown& cell) const {
  return cell.glyph == blank_ ? BlankLook(pen) == cell.pen : pen == cell.pen;
}

ScreenRenderer::Shown ScreenRenderer::Erased(std::int8_t background) const {
  return {blank_, {Pen::kDefaultColour, background, 0}};
}

bool ScreenRenderer::Erasable(const Shown& cell) const {
  if (cell.glyph != blank_ || cell.pen.flags != 0)
    return false;
  return cell.pen.background == Pen::kDefaultColour || (caps_.bce && columns_ == kScreenColumns);
}

void ScreenRenderer::Render(const FrameView& frame, int shown_rows, std::string* out) {
  if (rows_ < 1 || columns_ < kScreenColumns)
    return;
  shown_rows = std::clamp(shown_rows, 0, std::min(kScreenRows, rows_));
  // A row newly shown is compared whole: it was not kept up to date.
  const bool all_rows = invalid_ || shown_rows != shown_rows_;
  shown_rows_ = shown_rows;
  std::bitset<kScreenRows> examine;
  int changed_cells = 0;
  for (int row = 0; row < shown_rows; ++row) {
    const TextCell* cells = frame.Row(row + 1);
    if (!all_rows && std::memcmp(cells, model_[row].data(), sizeof model_[row]) == 0)
      continue;
    std::copy(cells, cells + kScreenColumns, model_[row].begin());
    examine.set(row);
    for (int column = 0; column < kScreenColumns; ++column) {
      want_[row][column] = Want(cells[column]);
      if (want_[row][column] != grid_[row][column])
        ++changed_cells;
    }
  }
  std::int8_t background = Pen::kDefaultColour;
  if (invalid_ ||
      (changed_cells >= kClearWorthCells && ClearingPays(shown_rows, changed_cells, &background))) {
    if (invalid_) {
      ClearingPays(shown_rows, 0, &background);
      invalid_ = false;
      // Scrolling margins left behind by another program would stop the relative moves
      // (and make a reverse index scroll).
      if (!caps_.csr.empty())
        AppendExpanded(caps_.csr, {0, rows_ - 1}, out);
    }
    ClearAll(background, out);
    examine.set();
  }
  for (int row = 0; row < shown_rows; ++row) {
    if (examine[row])
      DrawRow(row, out);
  }
  PlaceCursor(frame, shown_rows, out);
}

bool ScreenRenderer::ClearingPays(int shown_rows, int changed_cells,
                                  std::int8_t* background) const {
  // Cells that would already be right after a clear in each colour (slot 0: default).
  std::array<int, kBackgrounds + 1> erased{};
  for (int row = 0; row < shown_rows; ++row) {
    for (const TextCell& cell : model_[row]) {
      const Shown want = Want(cell);
      if (want.glyph == blank_ && want.pen.flags == 0 &&
          want.pen.foreground == Pen::kDefaultColour) {
        ++erased[static_cast<std::size_t>(want.pen.background + 1)];
      }
    }
  }
  // A clear in colour colours the whole terminal: only where the model covers it.
  const bool in_colour = caps_.bce && columns_ == kScreenColumns && rows_ == shown_rows;
  int best = 0;
  for (int slot = 1; in_colour && slot <= kBackgrounds; ++slot) {
    if (erased[slot] > erased[best])
      best = slot;
  }
  *background = static_cast<std::int8_t>(best - 1);
  const int left_to_draw = shown_rows * kScreenColumns - erased[best];
  return left_to_draw + static_cast<int>(caps_.clear.size()) + kClearOverhead < changed_cells;
}

void ScreenRenderer::ClearAll(std::int8_t background, std::string* out) {
  pens_.ChangeForErase(&pen_, background, out);
  out->append(caps_.clear);
  cursor_ = {0, 0};
  for (ShownRow& row : grid_)
    row.fill(Erased(background));
  // Cells of the model's rows not examined this frame are taken again.
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column)
      want_[row][column] = Want(model_[row][column]);
  }
}

void ScreenRenderer::DrawRow(int row, std::string* out) {
  const ShownRow& want = want_[row];
  ShownRow& shown = grid_[row];
  // With automatic margins and no delayed wrap, writing the terminal's bottom-right cell
  // scrolls the screen.
  const bool unsafe_corner =
      caps_.am && !caps_.xenl && row == rows_ - 1 && columns_ == kScreenColumns;
  // From `tail` on the row is blanks that one erase to the end of the line gives.
  int tail = kScreenColumns;
  if (Erasable(want[kLastColumn])) {
    while (tail > 0 && want[tail - 1] == want[kLastColumn])
      --tail;
  }
  for (int column = 0; column < kScreenColumns; ++column) {
    if (shown[column] == want[column])
      continue;
    if (column >= tail && !caps_.el.empty() && ErasingPays(want, shown, column)) {
      EraseToEnd(row, column, want, out);
      break;
    }
    if (column == kLastColumn && unsafe_corner) {
      DrawCorner(row, out);
      continue;
    }
    WriteCell(row, column, want[column], model_[row][column].attribute, out);
  }
}

bool ScreenRenderer::ErasingPays(const ShownRow& want, const ShownRow& shown, int column) const {
  int last = kLastColumn;
  while (last > column && shown[last] == want[last])
    --last;
  // Writing costs about a byte a cell, the cells between included (they are written over
  // rather than moved across).
  const int writing = last - column + 1;
  Pen pen = pen_;
  std::string erase;
  pens_.ChangeForErase(&pen, want[kLastColumn].pen.background, &erase);
  return static_cast<int>(erase.size() + caps_.el.size()) < writing;
}

void ScreenRenderer::EraseToEnd(int row, int column, const ShownRow& want, std::string* out) {
  MoveTo(row, column, out);
  pens_.ChangeForErase(&pen_, want[kLastColumn].pen.background, out);
  out->append(caps_.el);
  std::fill(grid_[row].begin() + column, grid_[row].end(), want[kLastColumn]);
}

void ScreenRenderer::WriteCell(int row, int column, const Shown& want, std::uint8_t attribute,
                               std::string* out) {
  MoveTo(row, column, out);
  if (!Fits(pen_, want))
    pens_.Change(&pen_, pens_.ForAttribute(attribute), out);
  out->append(glyphs_[want.glyph]);
  grid_[row][column] = {want.glyph, want.glyph == blank_ ? BlankLook(pen_) : pen_};
  if (Wraps(column)) {
    cursor_ = {};
  } else {
    cursor_.column = column + 1;
  }
}

// The bottom-right cell of a terminal that would scroll when it is written: erased into
// its colour, or written one cell to the left and pushed into the corner by inserting the
// cell before it. A terminal that can do neither keeps what the corner shows.
void ScreenRenderer::DrawCorner(int row, std::string* out) {
  const Shown& corner = want_[row][kLastColumn];
  if (Erasable(corner) && !caps_.el.empty()) {
    EraseToEnd(row, kLastColumn, want_[row], out);
    return;
  }
  const bool insert_mode = !caps_.smir.empty() && !caps_.rmir.empty();
  const bool insert_blank = !caps_.ich1.empty() || !caps_.ich.empty();
  if (!insert_mode && !insert_blank)
    return;
  const int before = kLastColumn - 1;
  WriteCell(row, before, corner, model_[row][kLastColumn].attribute, out);
  const Shown written = grid_[row][before];
  MoveTo(row, before, out);
  if (insert_mode) {
    out->append(caps_.smir);
  } else if (!caps_.ich1.empty()) {
    out->append(caps_.ich1);
  } else {
    AppendExpanded(caps_.ich, {1}, out);
  }
  WriteCell(row, before, want_[row][before], model_[row][before].attribute, out);
  if (insert_mode)
    out->append(caps_.rmir);
  grid_[row][kLastColumn] = written;
}

void ScreenRenderer::MoveTo(int row, int column, std::string* out) {
  const CursorPosition to{row, column};
  if (cursor_ == to)
    return;
  // Some terminals move only in the plain rendition.
  if (!caps_.msgr && pen_ != Pen{})
    pen_ = pens_.Reset(out);
  motion_.Append(cursor_, to, this, out);
  cursor_ = to;
}

bool ScreenRenderer::Reprint(int row, int from, int to, std::string* out) const {
  for (int column = from; column < to; ++column) {
    const Shown& cell = grid_[row][column];
    if (Wraps(column) || !Fits(pen_, cell))
      return false;
    out->append(glyphs_[cell.glyph]);
  }
  return true;
}

void ScreenRenderer::PlaceCursor(const FrameView& frame, int shown_rows, std::string* out) {
  const int row = frame.VisibleCursorRow();
  if (row < 1 || row > shown_rows) {
    if (visibility_ != Visibility::kHidden) {
      out->append(caps_.civis);
      visibility_ = Visibility::kHidden;
    }
    return;
  }
  if (visibility_ != Visibility::kShown) {
    out->append(caps_.cnorm);
    visibility_ = Visibility::kShown;
  }
  const int column = std::clamp(frame.VisibleCursorColumn(), 1, kScreenColumns);
  MoveTo(row - 1, column - 1, out);
}

std::string ScreenRenderer::EnterFullScreen() {
  Invalidate();
  return caps_.smcup;
}

std::string ScreenRenderer::LeaveFullScreen() const {
  std::string out;
  pens_.Reset(&out);
  AppendExpanded(caps_.cup, {std::max(rows_ - 1, 0), 0}, &out);
  out += caps_.rmcup;
  // The normal screen may bring back a pen of its own.
  pens_.Reset(&out);
  out += caps_.cnorm + caps_.rmkx + caps_.cr;
  return out;
}

}  // namespace host
