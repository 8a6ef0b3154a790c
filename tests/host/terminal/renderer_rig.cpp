/*
 * Checks what a renderer drew on an emulated terminal against the model it drew from. The
 * constructor works out from the terminal's capabilities how each attribute byte should look, and
 * ModelLook adds a cell's glyph. TerminalLook reads the same kind of value back from the emulator,
 * and ShowsModel compares the two once Visible has dropped what a blank cannot show. The model is
 * read as it stands, so a frame changed since the last Draw can fail the check.
 */
#include "host/terminal/renderer_rig.h"

#include <sstream>

#include "host/common/cp437.h"
#include "host/terminal/terminal_colours.h"

namespace testing_support {
namespace {

using host::ColourMode;

// Bits of the terminfo ncv mask: attributes that cannot be combined with colours.
constexpr int kNoColourBlink = 1 << 3;
constexpr int kNoColourBold = 1 << 5;

using Colour = RendererRig::Colour;
using Look = RendererRig::Look;

Colour Seen(const VTermColor& colour, bool foreground) {
  // Tested first, because libvterm marks a default colour with a flag beside its ordinary indexed
  // or RGB type.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return {};
  if (VTERM_COLOR_IS_INDEXED(&colour))
    return {1, colour.indexed.idx};
  // Red in the high byte: 170, 85, 0 becomes 0xAA5500.
  return {2, (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue};
}

Colour Expected(ColourMode mode, int vga) {
  switch (mode) {
    case ColourMode::kNone:
      break;
    case ColourMode::kAnsi8:
      // Folded to the eight base colours; brightness is carried by bold instead, which the
      // constructor sets.
      return {1, host::VgaAnsi(vga) % 8};
    case ColourMode::kAnsi16:
      return {1, host::VgaAnsi(vga)};
    case ColourMode::kPalette256:
      return {1, host::VgaXterm256(vga)};
    case ColourMode::kDirect:
      return {2, host::VgaDirectColour(vga)};
  }
  return {};
}

// Only what shows: a blank shows its background, or in reverse its foreground.
Look Visible(Look look) {
  if (look.glyph != U' ')
    return look;
  // Blink and the unseen colour are levelled on both sides of a comparison, so the renderer may
  // leave any pen set when it writes or erases blanks.
  look.blink = false;
  if (look.reverse) {
    look.background = {};
  } else {
    look.foreground = {};
    look.bold = false;
  }
  return look;
}

std::string Text(const Colour& colour) {
  std::ostringstream text;
  if (colour.kind == 0) {
    text << "default";
  } else if (colour.kind == 1) {
    text << "index " << colour.value;
  } else {
    // Hex without padding: 0x0000AA reads "rgb aa".
    text << "rgb " << std::hex << colour.value << std::dec;
  }
  return text.str();
}

std::string Text(const Look& look) {
  std::ostringstream text;
  // Cast because C++20 streams do not accept a char32_t.
  text << "U+" << std::hex << static_cast<unsigned>(look.glyph) << std::dec << " fg "
       << Text(look.foreground) << " bg " << Text(look.background) << (look.bold ? " bold" : "")
       << (look.blink ? " blink" : "") << (look.reverse ? " reverse" : "");
  return text.str();
}

Look TerminalLook(const VtermScreen& screen, int row, int column) {
  const VTermScreenCell cell = screen.Cell(row, column);
  Look look;
  look.glyph = screen.Glyph(row, column);
  look.foreground = Seen(cell.fg, true);
  look.background = Seen(cell.bg, false);
  look.bold = cell.attrs.bold != 0;
  look.blink = cell.attrs.blink != 0;
  look.reverse = cell.attrs.reverse != 0;
  return look;
}

}  // namespace

RendererRig::RendererRig(const host::TerminalCaps& caps, int rows, int columns)
    : renderer(caps), screen(rows, columns), rows_(rows), columns_(columns) {
  renderer.SetTerminalSize(rows, columns);
  frame.taken_over = true;
  const ColourMode mode = caps.colour_mode();
  const bool colours = mode != ColourMode::kNone;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int fg = attribute & 0x0F;
    // Three bits only, as the top bit is blink: 0x9F is foreground 15 on background 1, blinking.
    const int bg = (attribute >> 4) & 0x07;
    Look& look = attribute_looks_[static_cast<std::size_t>(attribute)];
    // ncv matters only while colours are in use, so a monochrome terminal keeps its blink.
    look.blink = (attribute & 0x80) != 0 && !(colours && (caps.ncv & kNoColourBlink) != 0);
    // Without colours, a bright foreground becomes bold and any background but black becomes
    // reverse: 0x1F gives both, 0x07 neither.
    if (!colours) {
      look.bold = fg >= 8;
      look.reverse = bg != 0;
      continue;
    }
    look.foreground = Expected(mode, mode == ColourMode::kAnsi8 ? fg & 7 : fg);
    look.background = Expected(mode, bg);
    // With eight colours, foreground 14 is expected as colour 6 in bold, or as plain 6 where ncv
    // rules bold out.
    look.bold = mode == ColourMode::kAnsi8 && fg >= 8 && (caps.ncv & kNoColourBold) == 0;
  }
}

RendererRig::Look RendererRig::ModelLook(const host::TextCell& cell) const {
  // A copy, so that setting the glyph leaves the shared table as it was.
  Look look = attribute_looks_[cell.attribute];
  look.glyph = renderer.caps().utf8 ? host::Cp437ToUnicode(cell.code)
                                    : static_cast<char32_t>(host::Cp437ToAscii(cell.code));
  return look;
}

::testing::AssertionResult RendererRig::ShowsModel() const {
  const host::TerminalCaps& caps = renderer.caps();
  const int shown = shown_rows();
  // A terminal that would scroll at its bottom-right cell and cannot insert keeps that
  // cell as it was.
  const bool corner_kept = caps.am && !caps.xenl && caps.smir.empty() && caps.ich1.empty() &&
                           caps.ich.empty() && columns_ == host::kScreenColumns && rows_ == shown;
  if (screen.scrolled_lines() != 0)
    return ::testing::AssertionFailure() << "the screen scrolled";
  // Fails even if the cells match the model.
  if (!caps.bce && screen.coloured_erases() != 0)
    return ::testing::AssertionFailure() << "erased in a colour, which the terminal does not";
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      if (corner_kept && row == rows_ - 1 && column == host::kScreenColumns - 1)
        continue;
      const Look seen = Visible(TerminalLook(screen, row, column));
      Look wanted;  // beyond the model: blank, the terminal's own colours
      // Model rows count from 1 and screen rows from 0. Cells outside keep the default look, so a
      // coloured erase running past the model's last column is caught.
      if (row < shown && column < host::kScreenColumns)
        wanted = ModelLook(frame.Row(row + 1)[column]);
      wanted = Visible(wanted);
      if (seen != wanted) {
        return ::testing::AssertionFailure()
               << "row " << row + 1 << " column " << column + 1 << " shows " << Text(seen)
               << " instead of " << Text(wanted);
      }
    }
  }
  // Wider than corner_kept: where the terminal can insert, the corner is compared above, but its
  // glyph must have been pushed there rather than written.
  const bool corner_unsafe = caps.am && !caps.xenl && columns_ == host::kScreenColumns;
  if (corner_unsafe && screen.glyphs_written_at(rows_ - 1, columns_ - 1) != 0)
    return ::testing::AssertionFailure() << "a glyph was written into the bottom-right cell";
  const int cursor_row = frame.VisibleCursorRow();
  const bool visible = cursor_row >= 1 && cursor_row <= shown;
  // A terminal without civis cannot hide its cursor, so its visibility is not compared.
  if (!caps.civis.empty() && screen.cursor_visible() != visible)
    return ::testing::AssertionFailure() << "cursor visible: " << screen.cursor_visible();
  if (visible) {
    // A model column past the edge is expected on the last one: 81 is checked as 80.
    const int column = std::clamp(frame.VisibleCursorColumn(), 1, host::kScreenColumns);
    if (screen.cursor_row() != cursor_row - 1 || screen.cursor_column() != column - 1) {
      return ::testing::AssertionFailure()
             << "cursor at " << screen.cursor_row() + 1 << "," << screen.cursor_column() + 1
             << " instead of " << cursor_row << "," << column;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
