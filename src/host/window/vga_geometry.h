#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/seam/display.h"

namespace host {

// The VGA's 80 x 25 text mode: 9 x 16 dot cells from an 8 x 16 font, 720 x 400 dots.
constexpr int kGlyphCount = 256;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphRows = 16;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = kGlyphRows;
constexpr int kScreenWidthPixels = kScreenColumns * kCellWidth;
constexpr int kScreenHeightPixels = kScreenRows * kCellHeight;

// An 8 x 16 font in code page 437 order: 16 bytes a glyph, one a row from the top, bit 7
// the leftmost dot.
using VgaFont = std::array<std::uint8_t, static_cast<std::size_t>(kGlyphCount) * kGlyphRows>;

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace host
