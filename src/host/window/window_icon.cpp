/*
 * Draws a small square picture from font glyphs: a blue ground, a frame over its edge, then two
 * enlarged characters side by side. Each step paints over the one before, straight into the vector
 * that is returned.
 */
#include "host/window/window_icon.h"

#include "host/common/vga_palette.h"

namespace host {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr int kBlue = 1;
constexpr int kGrey = 7;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kFrameDots = 2;
constexpr int kGlyphScale = 3;
constexpr std::uint8_t kLetter = 'S';
constexpr std::uint8_t kMark = '_';
constexpr std::uint8_t kFirstDot = 0x80;

std::uint32_t Argb(int vga_colour) {
  const Rgb rgb = VgaRgb(vga_colour);
  return kOpaque | static_cast<std::uint32_t>(rgb.red) << 16 |
         static_cast<std::uint32_t>(rgb.green) << 8 | static_cast<std::uint32_t>(rgb.blue);
}

void DrawGlyph(const VgaFont& font, std::uint8_t code, int left, int top, std::uint32_t ink,
               std::vector<std::uint32_t>* dots) {
  // Each font dot becomes a 3 x 3 square, so a glyph covers 24 x 48 dots. At x = 7 the font's dot
  // is 7 / 3 = 2, mask 0x20. Clear dots keep what is beneath. Nothing is clipped: the caller must
  // choose a place where the glyph fits.
  for (int y = 0; y < kGlyphRows * kGlyphScale; ++y) {
    const std::uint8_t row = font[static_cast<std::size_t>(code) * kGlyphRows +
                                  static_cast<std::size_t>(y / kGlyphScale)];
    for (int x = 0; x < kGlyphWidth * kGlyphScale; ++x) {
      if ((row & (kFirstDot >> (x / kGlyphScale))) != 0) {
        (*dots)[static_cast<std::size_t>(top + y) * kIconSize +
                static_cast<std::size_t>(left + x)] = ink;
      }
    }
  }
}

}  // namespace

std::vector<std::uint32_t> DrawIcon(const VgaFont& font) {
  std::vector<std::uint32_t> dots(static_cast<std::size_t>(kIconSize) * kIconSize, Argb(kBlue));
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Two dots on each side: 0, 1, 62 and 63.
      const bool frame = x < kFrameDots || y < kFrameDots || x >= kIconSize - kFrameDots ||
                         y >= kIconSize - kFrameDots;
      if (frame)
        dots[static_cast<std::size_t>(y) * kIconSize + static_cast<std::size_t>(x)] = Argb(kGrey);
    }
  }
  // Two cells of the text screen, centred.
  constexpr int kCellDots = kCellWidth * kGlyphScale;
  // A cell is 9 * 3 = 27 dots wide, so left is (64 - 54) / 2 = 5 and top (64 - 48) / 2 = 8. The
  // second glyph starts at 32 and ends before 56, clear of the frame.
  constexpr int kLeft = (kIconSize - 2 * kCellDots) / 2;
  constexpr int kTop = (kIconSize - kGlyphRows * kGlyphScale) / 2;
  DrawGlyph(font, kLetter, kLeft, kTop, Argb(kYellow), &dots);
  DrawGlyph(font, kMark, kLeft + kCellDots, kTop, Argb(kWhite), &dots);
  return dots;
}

}  // namespace host
