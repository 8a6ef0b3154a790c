/*
 * Compares a screenshot with text rows redrawn from the VGA font and palette, dot by dot. Shows
 * and FindDrawable both ask PlaceScreen for the scale, the lines per text row and the screen's
 * offset inside the drawable, then hand these to ShowsRow. ShowsRow walks a row cell by cell and
 * takes each expected colour from CellDot. Shows checks a drawable whose position is known, while
 * FindDrawable tries positions until one matches.
 */
#include "window_e2e/screen_picture.h"

#include "host/common/vga_palette.h"
#include "host/seam/display.h"
#include "host/window/vga_font_8x16.h"

namespace window_e2e {
namespace {

using host::kCellWidth;
using host::kGlyphRows;
using host::kGlyphWidth;
using testing_support::Picture;

constexpr int kCursorFirstDotRow = 14;
constexpr std::uint8_t kLineDrawingFirst = 0xC0;
constexpr std::uint8_t kLineDrawingLast = 0xDF;

std::uint32_t Rgb(int vga_colour) {
  const host::Rgb rgb = host::VgaRgb(vga_colour);
  return static_cast<std::uint32_t>(rgb.red) << 16 | static_cast<std::uint32_t>(rgb.green) << 8 |
         static_cast<std::uint32_t>(rgb.blue);
}

// The dot a VGA shows at (x, dot_row) of a cell: the font's eight dots, the ninth repeating
// the eighth for the line-drawing codes, in the palette's colours.
std::uint32_t CellDot(std::uint8_t code, std::uint8_t attribute, int x, int dot_row) {
  const std::uint8_t dots = host::kVgaFont8x16[static_cast<std::size_t>(code) * kGlyphRows +
                                               static_cast<std::size_t>(dot_row)];
  const bool line_drawing = code >= kLineDrawingFirst && code <= kLineDrawingLast;
  const bool on = x < kGlyphWidth ? (dots & (0x80 >> x)) != 0 : line_drawing && (dots & 0x01) != 0;
  // The low four bits pick the foreground and bits 4 to 6 the background; bit 7 is ignored.
  // Attribute 0x0C gives colour 12 on colour 0.
  return Rgb(on ? attribute & 0x0F : (attribute >> 4) & 0x07);
}

// Checks the cells of `expected` from column 1 to `columns`.
bool ShowsRow(const Picture& picture, int left, int top, const host::ScreenPlace& place,
              const ExpectedRow& expected, int columns, std::string* why) {
  const int lines = place.row_lines;
  for (int column = 1; column <= columns; ++column) {
    const std::size_t index = static_cast<std::size_t>(column - 1);
    // Columns past the text must show blanks, so leftover characters there fail the check. The
    // cast keeps codes from 0x80 up from becoming negative font indices.
    const std::uint8_t code = index < expected.text.size()
                                  ? static_cast<std::uint8_t>(expected.text[index])
                                  : static_cast<std::uint8_t>(' ');
    bool underline_seen = true;
    for (int line = 0; line < lines; ++line) {
      const int dot_row = host::FontRowOfLine(line, lines);
      // Rows count from 1: with 22 lines to a row, row 4 starts 66 lines below top.
      const int py = top + (expected.row - 1) * lines + line;
      for (int x = 0; x < kCellWidth * place.scale; ++x) {
        const int px = left + (column - 1) * kCellWidth * place.scale + x;
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) {
          *why = "the screen reaches beyond the picture";
          return false;
        }
        const std::uint32_t shown = picture.At(px, py);
        if (shown == CellDot(code, expected.attribute, x / place.scale, dot_row))
          continue;
        // A differing dot passes only in dot rows 14 and up, and only in the cell's foreground
        // colour, so a glyph dot missing there still fails.
        const bool underline =
            dot_row >= kCursorFirstDotRow && shown == Rgb(expected.attribute & 0x0F);
        if (underline && underline_seen)
          continue;
        underline_seen = false;
        *why = "row " + std::to_string(expected.row) + ", column " + std::to_string(column) +
               ", line " + std::to_string(line) + " (dot row " + std::to_string(dot_row) +
               "), dot " + std::to_string(x / place.scale) + " differs";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool Shows(const Picture& picture, const host::PixelRect& drawable, host::ScreenAspect aspect,
           const std::vector<ExpectedRow>& rows, std::string* why) {
  const host::ScreenPlace place = host::PlaceScreen(aspect, {drawable.width, drawable.height});
  // This must come before ShowsRow: at scale 0 its dot loop would not run and any row would pass.
  if (place.scale < 1) {
    *why = "the window is " + std::to_string(drawable.width) + " x " +
           std::to_string(drawable.height) + ", smaller than one times its shape";
    return false;
  }
  for (const ExpectedRow& expected : rows) {
    if (!ShowsRow(picture, drawable.x + place.rect.x, drawable.y + place.rect.y, place, expected,
                  host::kScreenColumns, why)) {
      return false;
    }
  }
  return true;
}

std::optional<host::PixelRect> FindDrawable(const Picture& picture, host::PixelSize size,
                                            host::ScreenAspect aspect, const ExpectedRow& row) {
  const host::ScreenPlace place = host::PlaceScreen(aspect, size);
  if (place.scale < 1)
    return std::nullopt;
  // Only the columns the text covers are compared, so an empty text matches at the first position
  // tried.
  const int columns = static_cast<int>(row.text.size());
  std::string why;
  // The bounds include positions flush with the far edges: 720 x 550 in 1024 x 768 tries x to 304
  // and y to 218. A size larger than the picture finds nothing.
  for (int y = 0; y + size.height <= picture.height; ++y) {
    for (int x = 0; x + size.width <= picture.width; ++x) {
      if (ShowsRow(picture, x + place.rect.x, y + place.rect.y, place, row, columns, &why))
        return host::PixelRect{x, y, size.width, size.height};
    }
  }
  return std::nullopt;
}

}  // namespace window_e2e
