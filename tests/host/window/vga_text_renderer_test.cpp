/*
 * Paints fake text frames and compares the renderer's pixels, damage rectangles and next phase
 * time with values worked out here. A test puts cells into a frame, passes it to Update and then
 * reads pixels() or TakeDamage(). SetPhase and SetRowLines take effect at once, without another
 * Update. TakeDamage hands over what was painted since its last call and clears it, so a test
 * empties it before the step it measures. A font of solid glyphs makes the expected colour easy to
 * tell, and the real font serves where the shape of a glyph matters.
 */
#include "host/window/vga_text_renderer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "host/common/vga_palette.h"
#include "host/window/vga_font_8x16.h"
#include "support/fake_frame.h"

namespace host {
namespace {

// The high four bits are the background and the low four the foreground: 1 is blue, 0xE is yellow
// (14).
constexpr std::uint8_t kYellowOnBlue = 0x1E;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kYellow = 14;
constexpr int kBlue = 1;

// The alpha byte is part of the comparison, so a pixel with the right colour but not fully opaque
// fails.
std::uint32_t Argb(int vga_colour) {
  const Rgb rgb = VgaRgb(vga_colour);
  return 0xFF000000u | static_cast<std::uint32_t>(rgb.red) << 16 |
         static_cast<std::uint32_t>(rgb.green) << 8 | static_cast<std::uint32_t>(rgb.blue);
}

// The pixel at (x, y) of the cell at (row, column), all 1-based as the screen counts.
std::uint32_t CellPixel(const VgaTextRenderer& renderer, int row, int column, int x, int y) {
  // x and y count from 0 inside the cell, so row 1, column 1, x 0, y 0 is the first pixel. This
  // holds only while a text row is kCellHeight lines tall; RowLinesTest has its own lookup for
  // other heights.
  const int px = (column - 1) * kCellWidth + x;
  const int py = (row - 1) * kCellHeight + y;
  return renderer.pixels()[py * kScreenWidthPixels + px];
}

PixelRect CellRect(int row, int column) {
  return {(column - 1) * kCellWidth, (row - 1) * kCellHeight, kCellWidth, kCellHeight};
}

// A font in which every glyph is solid, and glyph 1 is solid in its top half only.
VgaFont TestFont() {
  VgaFont font{};
  font.fill(0xFF);
  // Glyph 1 starts at byte kGlyphRows, so this clears bytes 24 to 31, its lower eight dot rows.
  for (int row = kGlyphRows / 2; row < kGlyphRows; ++row)
    font[kGlyphRows + row] = 0x00;
  return font;
}

const VgaFont kTestFont = TestFont();

class VgaTextRendererTest : public ::testing::Test {
 protected:
  VgaTextRendererTest() { frame_.cursor_row = 0; }  // off the screen unless a test moves it
  FakeFrame frame_;
};

// The codes fill the screen from the top left, 80 to a row: code 0xC4 (196) lands on row 3, column
// 37. One Update paints them together.
TEST_F(VgaTextRendererTest, DrawsEveryCodeFromTheFontWithTheNinthColumnOfLineGraphics) {
  VgaTextRenderer renderer(kVgaFont8x16);
  for (int code = 0; code < kGlyphCount; ++code)
    frame_.Put(1 + code / kScreenColumns, 1 + code % kScreenColumns, code, kYellowOnBlue);
  renderer.Update(frame_);
  for (int code = 0; code < kGlyphCount; ++code) {
    const int row = 1 + code / kScreenColumns;
    const int column = 1 + code % kScreenColumns;
    const bool line_graphics = code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < kGlyphRows; ++y) {
      const std::uint8_t dots = kVgaFont8x16[code * kGlyphRows + y];
      for (int x = 0; x < kCellWidth; ++x) {
        // Bit 0x80 is the leftmost dot and 0x01 the eighth. The ninth column has no bit of its
        // own: it copies the eighth for line graphics and is background for other codes.
        const bool on =
            x < kGlyphWidth ? (dots & (0x80 >> x)) != 0 : line_graphics && (dots & 0x01) != 0;
        ASSERT_EQ(CellPixel(renderer, row, column, x, y), Argb(on ? kYellow : kBlue))
            << "code " << code << " at " << x << "," << y;
      }
    }
  }
}

struct NinthColumnCase {
  std::uint8_t code;
  // Whether the ninth column takes the dot of the eighth; otherwise it shows the background.
  bool repeats;
};

class NinthColumnTest : public VgaTextRendererTest,
                        public ::testing::WithParamInterface<NinthColumnCase> {};

// None of these codes is glyph 1, so the eighth column is lit on each line and the ninth depends
// on the code alone.
TEST_P(NinthColumnTest, RepeatsTheEighthOnlyForCodesC0ToDF) {
  VgaTextRenderer renderer(kTestFont);
  frame_.Put(1, 1, GetParam().code, kYellowOnBlue);
  renderer.Update(frame_);
  for (int y = 0; y < kCellHeight; ++y) {
    EXPECT_EQ(CellPixel(renderer, 1, 1, kGlyphWidth - 1, y), Argb(kYellow));
    EXPECT_EQ(CellPixel(renderer, 1, 1, kGlyphWidth, y), Argb(GetParam().repeats ? kYellow : kBlue))
        << "row " << y;
  }
}

// The first and last codes of the range, one inside it, and the neighbour just outside each end.
// The test names are decimal, so 0xBF runs as 191.
INSTANTIATE_TEST_SUITE_P(Edges, NinthColumnTest,
                         ::testing::Values(NinthColumnCase{0xBF, false},
                                           NinthColumnCase{0xC0, true}, NinthColumnCase{0xC4, true},
                                           NinthColumnCase{0xDF, true},
                                           NinthColumnCase{0xE0, false}),
                         [](const auto& info) { return std::to_string(info.param.code); });

// Backgrounds stop at 7 because the top attribute bit means blinking. Glyph 1 shows both colours
// of a pair in one cell.
TEST_F(VgaTextRendererTest, EveryColourPairIsTheExactVgaColour) {
  VgaTextRenderer renderer(kTestFont);
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      // The index equals the attribute byte: background 5 with foreground 10 gives 90 (0x5A), at
      // row 2, column 11.
      const int index = background * 16 + foreground;
      frame_.Put(1 + index / kScreenColumns, 1 + index % kScreenColumns, 1,
                 static_cast<std::uint8_t>(background << 4 | foreground));
    }
  }
  renderer.Update(frame_);
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      const int index = background * 16 + foreground;
      const int row = 1 + index / kScreenColumns;
      const int column = 1 + index % kScreenColumns;
      SCOPED_TRACE(testing::Message()
                   << "foreground " << foreground << " background " << background);
      // The first and last dots of the solid top half are foreground. The bottom line and the
      // ninth column are background, as code 1 is no line graphic.
      EXPECT_EQ(CellPixel(renderer, row, column, 0, 0), Argb(foreground));
      EXPECT_EQ(CellPixel(renderer, row, column, kGlyphWidth - 1, kCellHeight / 2 - 1),
                Argb(foreground));
      EXPECT_EQ(CellPixel(renderer, row, column, 0, kCellHeight - 1), Argb(background));
      EXPECT_EQ(CellPixel(renderer, row, column, kGlyphWidth, 0), Argb(background));
    }
  }
}

TEST_F(VgaTextRendererTest, BlinkingTextShowsItsForegroundInTheOnPhaseOnly) {
  VgaTextRenderer renderer(kTestFont);
  // Background bits 4 to 6 only: 0xF0 is blinking on grey (7), not on white.
  frame_.Put(2, 3, 0xDB, 0xF0 | kYellow);
  // A neighbour without the blink bit, which must keep its foreground through the off phase.
  frame_.Put(2, 4, 0xDB, kYellowOnBlue);
  renderer.Update(frame_);
  // No phase has been set yet: the renderer starts with text shown.
  EXPECT_EQ(CellPixel(renderer, 2, 3, 0, 0), Argb(kYellow));

  renderer.SetPhase({.text_on = false, .cursor_on = true});
  // Code 0xDB fills the ninth column too, so the full cell width has to turn to background.
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x)
      ASSERT_EQ(CellPixel(renderer, 2, 3, x, y), Argb(7)) << x << "," << y;
  }
  EXPECT_EQ(CellPixel(renderer, 2, 4, 0, 0), Argb(kYellow));

  renderer.SetPhase({.text_on = true, .cursor_on = true});
  EXPECT_EQ(CellPixel(renderer, 2, 3, 0, 0), Argb(kYellow));
}

TEST_F(VgaTextRendererTest, CursorIsTheUnderlineInTheCellsForegroundInItsOnPhase) {
  VgaTextRenderer renderer(kVgaFont8x16);
  frame_.Put(3, 5, 'A', kYellowOnBlue);
  frame_.cursor_row = 3;
  frame_.cursor_column = 5;
  renderer.Update(frame_);
  const auto underline = [&](std::uint32_t colour) {
    for (int y = VgaTextRenderer::kCursorFirstRow; y <= VgaTextRenderer::kCursorLastRow; ++y) {
      for (int x = 0; x < kCellWidth; ++x)
        EXPECT_EQ(CellPixel(renderer, 3, 5, x, y), colour) << x << "," << y;
    }
  };
  underline(Argb(kYellow));
  // Row 13 lies just above the cursor's first row, so a cursor that starts too high fails here.
  EXPECT_EQ(CellPixel(renderer, 3, 5, 0, 13), Argb(kBlue));  // the row above is the glyph's

  renderer.SetPhase({.text_on = true, .cursor_on = false});
  underline(Argb(kBlue));  // the bottom rows of 'A' are blank

  // On hidden blinking text the cursor keeps the foreground.
  frame_.Put(3, 5, 'A', kBlinkBit | kYellowOnBlue);
  // The phase is set before the renderer has seen the blinking cell, so Update has to paint new
  // cells in the phase already in force.
  renderer.SetPhase({.text_on = false, .cursor_on = true});
  renderer.Update(frame_);
  underline(Argb(kYellow));
  EXPECT_EQ(CellPixel(renderer, 3, 5, 3, 7), Argb(kBlue));  // a dot of the bar of 'A'
}

TEST_F(VgaTextRendererTest, CursorBeyondTheLastColumnShowsOnColumn80) {
  VgaTextRenderer renderer(kVgaFont8x16);
  frame_.cursor_row = 4;
  frame_.cursor_column = 81;
  renderer.Update(frame_);
  // Column 81 is drawn at column 80. That cell was never written, so the cursor takes the fake
  // frame's default foreground, colour 7.
  EXPECT_EQ(CellPixel(renderer, 4, 80, 0, VgaTextRenderer::kCursorLastRow), Argb(7));
}

TEST_F(VgaTextRendererTest, StartsBlackAndRepaintsOnlyChangedCells) {
  VgaTextRenderer renderer(kVgaFont8x16);
  EXPECT_EQ(renderer.pixels()[0], Argb(0));
  EXPECT_EQ(renderer.TakeDamage(), std::nullopt);

  frame_.cursor_row = 1;
  frame_.cursor_column = 1;
  renderer.Update(frame_);
  // The first Update reports the whole screen, though most cells are blank.
  EXPECT_EQ(renderer.TakeDamage(), (PixelRect{0, 0, kScreenWidthPixels, kScreenHeightPixels}));
  renderer.Update(frame_);
  EXPECT_EQ(renderer.TakeDamage(), std::nullopt);

  frame_.Put(10, 20, 'x');
  renderer.Update(frame_);
  EXPECT_EQ(renderer.TakeDamage(), CellRect(10, 20));

  frame_.Put(2, 3, 'y');
  frame_.Put(5, 70, 'z');
  renderer.Update(frame_);
  // Damage is one rectangle around both cells: columns 3 to 70 are 68 cells wide, rows 2 to 5 are
  // 4 cells high.
  EXPECT_EQ(renderer.TakeDamage(),
            (PixelRect{2 * kCellWidth, 1 * kCellHeight, 68 * kCellWidth, 4 * kCellHeight}));

  // The cursor leaves one cell and enters the next.
  frame_.cursor_column = 2;
  renderer.Update(frame_);
  EXPECT_EQ(renderer.TakeDamage(), (PixelRect{0, 0, 2 * kCellWidth, kCellHeight}));

  // A phase change repaints the cursor's cell and the blinking cells, nothing else.
  renderer.SetPhase({.text_on = true, .cursor_on = false});
  EXPECT_EQ(renderer.TakeDamage(), CellRect(1, 2));
  frame_.Put(25, 80, 'b', kBlinkBit | 0x07);
  renderer.Update(frame_);
  // Drops the damage of the new cell, so that the next check sees the phase change alone.
  renderer.TakeDamage();
  // The cursor was already off, so only the blinking cell differs.
  renderer.SetPhase({.text_on = false, .cursor_on = false});
  EXPECT_EQ(renderer.TakeDamage(), CellRect(25, 80));
  renderer.SetPhase({.text_on = false, .cursor_on = false});
  EXPECT_EQ(renderer.TakeDamage(), std::nullopt);
}

struct RowLinesCase {
  int row_lines;
  int top_half_lines;  // the lines that show dot rows 0 to 7
  int cursor_lines;    // the lines that show dot rows 14 and 15
};

class RowLinesTest : public VgaTextRendererTest,
                     public ::testing::WithParamInterface<RowLinesCase> {};

// Each text row as tall as the window's shape asks: the same lines in every cell, the cursor
// on the lines of its dot rows, the painted parts told in lines.
TEST_P(RowLinesTest, EveryCellTakesTheLinesOfItsDotRows) {
  const int lines = GetParam().row_lines;
  VgaTextRenderer renderer(kTestFont);
  frame_.Put(1, 1, 'x', kYellowOnBlue);
  renderer.Update(frame_);
  renderer.TakeDamage();
  // Changing the height repaints the screen without an Update; at 43 lines it becomes 25 * 43 =
  // 1075 lines high.
  renderer.SetRowLines(lines);
  EXPECT_EQ(renderer.height(), kScreenRows * lines);
  if (lines != kCellHeight) {  // painted anew
    EXPECT_EQ(renderer.TakeDamage(), (PixelRect{0, 0, kScreenWidthPixels, kScreenRows * lines}));
  }

  frame_.Put(25, 80, 1, kYellowOnBlue);  // solid in its top half
  frame_.Put(3, 4, 1, kYellowOnBlue);
  frame_.cursor_row = 3;
  frame_.cursor_column = 4;
  renderer.Update(frame_);
  // From cell (3, 4) to cell (25, 80): 77 columns and 23 rows. At 43 lines a row the height is
  // 989.
  EXPECT_EQ(renderer.TakeDamage(),
            (PixelRect{3 * kCellWidth, 2 * lines, 77 * kCellWidth, 23 * lines}));
  // As CellPixel, but with the height under test; line counts from 0 within the text row.
  const auto pixel = [&](int row, int column, int x, int line) {
    return renderer
        .pixels()[((row - 1) * lines + line) * kScreenWidthPixels + (column - 1) * kCellWidth + x];
  };
  int top_half = 0;
  int cursor = 0;
  for (int line = 0; line < lines; ++line) {
    top_half += pixel(25, 80, 0, line) == Argb(kYellow) ? 1 : 0;
    // This cell has the same half-solid glyph plus the cursor, so its count is the sum of both: 22
    // + 5 = 27 at 43 lines.
    cursor += pixel(3, 4, 0, line) == Argb(kYellow) ? 1 : 0;
    EXPECT_EQ(pixel(1, 1, 0, line), Argb(kYellow)) << "line " << line;
  }
  EXPECT_EQ(top_half, GetParam().top_half_lines);
  // The counts don't say where the lines are. This one pins the last line of the top half, 21 at
  // 43 lines, and the check below pins the first cursor line, 38.
  EXPECT_EQ(pixel(25, 80, 0, GetParam().top_half_lines - 1), Argb(kYellow));
  EXPECT_EQ(cursor - top_half, GetParam().cursor_lines);
  EXPECT_EQ(pixel(3, 4, 0, lines - GetParam().cursor_lines), Argb(kYellow));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowLinesTest,
                         ::testing::Values(RowLinesCase{16, 8, 2}, RowLinesCase{22, 11, 2},
                                           RowLinesCase{43, 22, 5}, RowLinesCase{32, 16, 4}),
                         [](const auto& info) { return std::to_string(info.param.row_lines); });

TEST_F(VgaTextRendererTest, NextPhaseChangeFollowsWhatCanBlink) {
  using Clock = BlinkClock::Clock;
  const Clock::time_point start{};
  const BlinkClock clock(start);
  const Clock::time_point now = start + std::chrono::milliseconds(500);
  VgaTextRenderer renderer(kVgaFont8x16);
  renderer.Update(frame_);
  // The cursor is off the screen and no cell blinks, so there is no change to wake up for.
  EXPECT_EQ(renderer.NextPhaseChange(clock, now), std::nullopt);

  frame_.Put(7, 7, 'b', kBlinkBit | 0x07);
  renderer.Update(frame_);
  EXPECT_EQ(renderer.NextPhaseChange(clock, now), clock.NextTextChange(now));

  frame_.cursor_row = 7;
  renderer.Update(frame_);
  // The blinking cell is still there, but with the cursor on the screen the answer is the cursor's
  // next change.
  EXPECT_EQ(renderer.NextPhaseChange(clock, now), clock.NextCursorChange(now));
}

}  // namespace
}  // namespace host
