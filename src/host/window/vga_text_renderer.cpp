/*
 * Turns a grid of character cells into 32-bit pixels, repainting just the cells that differ.
 * Update and SetPhase change the inputs and then call Refresh, which works out how each cell
 * should look now, compares it with the look last painted and hands the differences to Paint.
 * Paint also widens a damage rectangle kept in cells, which TakeDamage converts to pixels and
 * clears. The scheme rests on painted_ describing what pixels_ holds, so Resize resets both
 * together.
 */
#include "host/window/vga_text_renderer.h"

#include <algorithm>

#include "host/common/vga_palette.h"

namespace host {
namespace {

constexpr std::uint8_t kForegroundMask = 0x0F;
constexpr int kBackgroundShift = 4;
constexpr std::uint8_t kBackgroundMask = 0x07;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint32_t kOpaque = 0xFF000000;

// The VGA repeats the eighth dot into the ninth for the line-drawing codes, so that their
// horizontal lines join; every other code has a background ninth dot.
constexpr std::uint8_t kLineGraphicsFirst = 0xC0;
constexpr std::uint8_t kLineGraphicsLast = 0xDF;
constexpr std::uint8_t kLastDot = 0x01;
constexpr std::uint8_t kFirstDot = 0x80;

std::uint32_t Argb(const Rgb& rgb) {
  return kOpaque | static_cast<std::uint32_t>(rgb.red) << 16 |
         static_cast<std::uint32_t>(rgb.green) << 8 | static_cast<std::uint32_t>(rgb.blue);
}

}  // namespace

VgaTextRenderer::VgaTextRenderer(const VgaFont& font) : font_(font) {
  for (int colour = 0; colour < static_cast<int>(palette_.size()); ++colour)
    palette_[static_cast<std::size_t>(colour)] = Argb(VgaRgb(colour));
  cells_.fill(TextCell{' ', 0x00});
  // The palette must be filled by now, because Resize clears the pixels to palette_[0]. No damage
  // is noted here: TakeDamage returns nothing until a first cell is painted.
  Resize();
}

void VgaTextRenderer::SetRowLines(int row_lines) {
  // A height below 1 is ignored, so the pixel buffer and the line pattern are never empty.
  if (row_lines == row_lines_ || row_lines < 1)
    return;
  row_lines_ = row_lines;
  Resize();
  Refresh();
  // Every pixel is new.
  damage_first_row_ = 0;
  // Refresh skips cells that look blank, yet their pixels were replaced too, so the damage is set
  // by hand to the whole screen.
  damage_last_row_ = kScreenRows - 1;
  damage_first_column_ = 0;
  damage_last_column_ = kScreenColumns - 1;
}

void VgaTextRenderer::Resize() {
  font_row_of_line_.resize(static_cast<std::size_t>(row_lines_));
  for (int line = 0; line < row_lines_; ++line) {
    font_row_of_line_[static_cast<std::size_t>(line)] =
        static_cast<std::uint8_t>(FontRowOfLine(line, row_lines_));
  }
  // Black, as a blank screen of attribute 0 looks: every other cell is painted again.
  pixels_.assign(static_cast<std::size_t>(kScreenWidthPixels) * static_cast<std::size_t>(height()),
                 palette_[0]);
  // The blank looks match the black just written. With the old looks kept, Refresh would take
  // unchanged cells for painted and leave them black.
  painted_.fill(CellLook{});
}

void VgaTextRenderer::Update(const FrameView& frame) {
  for (int row = 1; row <= kScreenRows; ++row) {
    const TextCell* cells = frame.Row(row);
    std::copy(cells, cells + kScreenColumns,
              cells_.begin() + static_cast<std::ptrdiff_t>(row - 1) * kScreenColumns);
  }
  const int cursor_row = frame.VisibleCursorRow();
  const int cursor_column = std::clamp(frame.VisibleCursorColumn(), 1, kScreenColumns);
  // The frame counts rows and columns from 1, the index from 0: row 25, column 80 gives 24 * 80 +
  // 79 = 1999, the last cell. A row off the screen gives -1, which no cell's index equals, so no
  // cursor is drawn.
  cursor_index_ = cursor_row >= 1 && cursor_row <= kScreenRows
                      ? (cursor_row - 1) * kScreenColumns + cursor_column - 1
                      : -1;
  Refresh();
}

void VgaTextRenderer::SetPhase(BlinkPhase phase) {
  if (phase == phase_)
    return;
  phase_ = phase;
  Refresh();
}

void VgaTextRenderer::Refresh() {
  blinking_cells_ = 0;
  for (int index = 0; index < kCells; ++index) {
    const TextCell cell = cells_[static_cast<std::size_t>(index)];
    const bool blinks = (cell.attribute & kBlinkBit) != 0;
    blinking_cells_ += blinks ? 1 : 0;
    // The phase enters the look only for a blinking cell or the cursor's cell, so a turn of the
    // blink repaints those and no others.
    const CellLook look{.cell = cell,
                        .text_hidden = blinks && !phase_.text_on,
                        .cursor = index == cursor_index_ && phase_.cursor_on};
    if (look != painted_[static_cast<std::size_t>(index)])
      Paint(index, look);
  }
}

void VgaTextRenderer::Paint(int index, const CellLook& look) {
  painted_[static_cast<std::size_t>(index)] = look;
  const int row = index / kScreenColumns;
  const int column = index % kScreenColumns;
  damage_first_row_ = std::min(damage_first_row_, row);
  damage_last_row_ = std::max(damage_last_row_, row);
  damage_first_column_ = std::min(damage_first_column_, column);
  damage_last_column_ = std::max(damage_last_column_, column);

  const std::uint8_t code = look.cell.code;
  const std::uint8_t attribute = look.cell.attribute;
  const std::uint32_t foreground = palette_[attribute & kForegroundMask];
  // Bit 7 is the blink, not a bright background, so three bits remain. Attribute 0x9E is
  // foreground 14 on background (0x9E >> 4) & 7 = 1, blinking.
  const std::uint32_t background = palette_[(attribute >> kBackgroundShift) & kBackgroundMask];
  const std::uint32_t ink = look.text_hidden ? background : foreground;
  const bool ninth_repeats = code >= kLineGraphicsFirst && code <= kLineGraphicsLast;
  const std::uint8_t* glyph = &font_[static_cast<std::size_t>(code) * kGlyphRows];

  std::uint32_t* line = &pixels_[static_cast<std::size_t>(row * row_lines_) * kScreenWidthPixels +
                                 static_cast<std::size_t>(column * kCellWidth)];
  // One turn for each pixel line. The cursor is tested against the font's row, not the line, so it
  // grows taller with the text when rows are repeated.
  for (const std::uint8_t dot_row : font_row_of_line_) {
    // The cursor takes the cell's foreground even while blinking text is hidden.
    if (look.cursor && dot_row >= kCursorFirstRow && dot_row <= kCursorLastRow) {
      std::fill(line, line + kCellWidth, foreground);
      line += kScreenWidthPixels;
      continue;
    }
    const std::uint8_t dots = glyph[dot_row];
    for (int x = 0; x < kGlyphWidth; ++x)
      line[x] = (dots & (kFirstDot >> x)) != 0 ? ink : background;
    line[kGlyphWidth] = ninth_repeats && (dots & kLastDot) != 0 ? ink : background;
    line += kScreenWidthPixels;
  }
}

std::optional<PixelRect> VgaTextRenderer::TakeDamage() {
  // The last row is -1 only while nothing has been painted since the last call.
  if (damage_last_row_ < 0)
    return std::nullopt;
  // The smallest rectangle around all painted cells, so it may take in unchanged ones. Row 2,
  // columns 3 to 5, at 16 lines a row gives x 27, y 32, width 27, height 16.
  const PixelRect damage{
      .x = damage_first_column_ * kCellWidth,
      .y = damage_first_row_ * row_lines_,
      .width = (damage_last_column_ - damage_first_column_ + 1) * kCellWidth,
      .height = (damage_last_row_ - damage_first_row_ + 1) * row_lines_,
  };
  // First beyond last means empty, and lets the min and max in Paint take the next painted cell as
  // it is.
  damage_first_row_ = kScreenRows;
  damage_last_row_ = -1;
  damage_first_column_ = kScreenColumns;
  damage_last_column_ = -1;
  return damage;
}

std::optional<BlinkClock::Clock::time_point> VgaTextRenderer::NextPhaseChange(
    const BlinkClock& clock, BlinkClock::Clock::time_point now) const {
  if (cursor_index_ >= 0)
    return clock.NextCursorChange(now);
  if (blinking_cells_ > 0)
    return clock.NextTextChange(now);
  // Nothing changes by itself, so the window's loop waits without a time limit.
  return std::nullopt;
}

}  // namespace host
