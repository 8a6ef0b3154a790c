#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/seam/display.h"
#include "host/window/blink_clock.h"
#include "host/window/screen_scaling.h"
#include "host/window/vga_geometry.h"

namespace host {

// Paints the 80 x 25 text screen as the VGA shows it, into 720 pixels a line of 32 bits
// (0xAARRGGBB, alpha opaque: SDL's ARGB8888), each text row 16 lines tall or as many as the
// window's shape asks, its dot rows repeated by FontRowOfLine's pattern. Only cells whose
// look changed are painted again, and the painted area is reported for a partial upload.
class VgaTextRenderer {
 public:
  static constexpr int kPitchBytes = kScreenWidthPixels * static_cast<int>(sizeof(std::uint32_t));
  // The cursor's rows in its cell: the DOS underline.
  static constexpr int kCursorFirstRow = 14;
  static constexpr int kCursorLastRow = 15;

  // The font must outlive the renderer. The pixels start black, as a blank screen of
  // attribute 0 looks.
  explicit VgaTextRenderer(const VgaFont& font);
  VgaTextRenderer(const VgaTextRenderer&) = delete;
  VgaTextRenderer& operator=(const VgaTextRenderer&) = delete;

  // Takes the cells and the cursor of the frame (it leaves the frame's changed rows alone).
  void Update(const FrameView& frame);
  void SetPhase(BlinkPhase phase);

  // The lines each text row takes (16 to start with); a change paints the whole screen
  // anew.
  void SetRowLines(int row_lines);
  int row_lines() const { return row_lines_; }
  // The pixels' lines: 25 text rows.
  int height() const { return kScreenRows * row_lines_; }

  const std::uint32_t* pixels() const { return pixels_.data(); }
  // The part painted since the last call, or nothing when no pixel was painted.
  std::optional<PixelRect> TakeDamage();

  // When the picture next changes by itself: the next turn of the cursor while it is on
  // the screen, else the next turn of the text while some cell blinks; never otherwise.
  std::optional<BlinkClock::Clock::time_point> NextPhaseChange(
      const BlinkClock& clock, BlinkClock::Clock::time_point now) const;

 private:
  struct CellLook {
    TextCell cell{' ', 0x00};
    bool text_hidden = false;
    bool cursor = false;
    friend bool operator==(const CellLook&, const CellLook&) = default;
  };
  static constexpr int kCells = kScreenRows * kScreenColumns;

  // The pixels and the line pattern for row_lines_, all black.
  void Resize();
  void Refresh();
  void Paint(int index, const CellLook& look);

  const VgaFont& font_;
  std::array<std::uint32_t, 16> palette_{};
  int row_lines_ = kCellHeight;
  std::vector<std::uint8_t> font_row_of_line_;
  std::vector<std::uint32_t> pixels_;
  std::array<TextCell, kCells> cells_{};
  std::array<CellLook, kCells> painted_{};
  int cursor_index_ = -1;  // none while the cursor stands off the screen
  BlinkPhase phase_;
  int blinking_cells_ = 0;
  int damage_first_row_ = kScreenRows;  // cell rows, 0-based, first to last painted
  int damage_last_row_ = -1;
  int damage_first_column_ = kScreenColumns;
  int damage_last_column_ = -1;
};

}  // namespace host
