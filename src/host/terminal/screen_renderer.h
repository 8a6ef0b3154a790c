#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/seam/display.h"
#include "host/terminal/cursor_motion.h"
#include "host/terminal/terminal_caps.h"
#include "host/terminal/terminal_pen.h"

namespace host {

// Draws the 80 x 25 screen model at the top left of a terminal described by its terminfo
// capabilities. It keeps a grid of what the terminal shows, with the terminal's cursor and
// pen, and sends only the cells that differ from the model, by the cheapest moves, with
// colours and attributes set only when they change. It writes nothing itself: every frame
// is one byte string for one write.
class ScreenRenderer final : private Reprinter {
 public:
  explicit ScreenRenderer(TerminalCaps caps);
  // Holds a reference to its own capabilities.
  ScreenRenderer(const ScreenRenderer&) = delete;
  ScreenRenderer& operator=(const ScreenRenderer&) = delete;

  const TerminalCaps& caps() const { return caps_; }
  ColourMode colour_mode() const { return pens_.mode(); }

  // The terminal's size; a change redraws everything with the next frame. 80 x 25 until
  // told otherwise.
  void SetTerminalSize(int rows, int columns);
  // What the terminal shows is not known (it was used by others, or resized): the next
  // frame clears it and draws everything.
  void Invalidate();

  // Appends to `out` what makes the terminal show rows 1 to `shown_rows` of the model (25,
  // or 24 on a terminal of 24 lines) and the cursor where the model shows it; a cursor on
  // a row not shown is hidden. Nothing when the terminal is narrower than the model.
  void Render(const FrameView& frame, int shown_rows, std::string* out);

  // The full screen taken (the next frame clears it), and the bytes that give it back: the
  // pen reset, the cursor shown at the start of the terminal's last line. Those change
  // nothing here, so that they can be kept ready for a way out at any time; the screen is
  // taken again with EnterFullScreen.
  std::string EnterFullScreen();
  std::string LeaveFullScreen() const;

 private:
  // A cell as the terminal shows it: a glyph (the first code of the same look) and the
  // pen it shows in (for a blank, only what shows of it).
  struct Shown {
    std::uint8_t glyph = ' ';
    Pen pen;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  using ShownRow = std::array<Shown, kScreenColumns>;
  enum class Visibility { kUnknown, kShown, kHidden };

  Shown Want(const TextCell& cell) const;
  bool Fits(const Pen& pen, const Shown& cell) const;
  // The blank that erasing in `background` leaves.
  Shown Erased(std::int8_t background) const;
  // Whether erasing can give this cell: erasing in a colour only on a terminal that erases
  // in colour, and only where it does not reach beyond the model's columns.
  bool Erasable(const Shown& cell) const;
  bool Wraps(int column) const { return column + 1 >= columns_; }

  // True when the frame is cheaper drawn on a cleared screen; `background` is then the
  // colour to clear in.
  bool ClearingPays(int shown_rows, int changed_cells, std::int8_t* background) const;
  void ClearAll(std::int8_t background, std::string* out);
  void DrawRow(int row, std::string* out);
  bool ErasingPays(const ShownRow& want, const ShownRow& shown, int column) const;
  void EraseToEnd(int row, int column, const ShownRow& want, std::string* out);
  void WriteCell(int row, int column, const Shown& want, std::uint8_t attribute, std::string* out);
  void DrawCorner(int row, std::string* out);
  void MoveTo(int row, int column, std::string* out);
  void PlaceCursor(const FrameView& frame, int shown_rows, std::string* out);

  bool Reprint(int row, int from, int to, std::string* out) const override;

  TerminalCaps caps_;
  PenEncoder pens_;
  CursorMotion motion_;
  std::array<std::string, 256> glyphs_;
  std::array<std::uint8_t, 256> same_glyph_{};  // the first code of each code's glyph
  std::uint8_t blank_;

  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  bool invalid_ = true;
  // The model as last drawn, rows from 0, and how it should show.
  std::array<std::array<TextCell, kScreenColumns>, kScreenRows> model_{};
  std::array<ShownRow, kScreenRows> want_{};
  int shown_rows_ = 0;
  // The terminal.
  std::array<ShownRow, kScreenRows> grid_{};
  CursorPosition cursor_;
  Pen pen_ = Pen::Unknown();
  Visibility visibility_ = Visibility::kUnknown;
};

}  // namespace host
