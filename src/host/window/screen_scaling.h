#pragma once

#include "host/window/vga_geometry.h"

namespace host {

// The shape the 720 x 400 dots are shown in.
enum class ScreenAspect {
  // A VGA monitor's: the text screen fills a 4:3 area, each dot 1.35 times as tall as it is
  // wide.
  kFourThree,
  // Square dots, 720 x 400 at one times.
  kSquare,
};

// The lines one text row takes where the columns are scaled by the whole multiple `scale`:
// 16 times the scale with square dots; in the 4:3 shape the whole number nearest 16 x 1.35
// times the scale (22 at one times, 43 at two, 65 at three).
int RowLines(ScreenAspect aspect, int scale);

// The screen's size at the whole multiple `scale`: 720 x 550 and 1440 x 1075 in the 4:3
// shape, 720 x 400 and 1440 x 800 with square dots.
PixelSize ScreenSize(ScreenAspect aspect, int scale);

// The font's dot row (0 to 15) that line `line` of a text row of `row_lines` lines shows.
// Nearest neighbour from the row's top: the rows shown twice are spread evenly and are the
// same in every cell and every row, so that a glyph keeps its crisp edges. At 22 lines, dot
// rows 0, 2, 5, 8, 10 and 13 take two lines each.
int FontRowOfLine(int line, int row_lines);

// Where the screen goes in a drawable.
struct ScreenPlace {
  PixelRect rect;  // centred, the rest left black; empty for an empty drawable
  // The columns' whole multiple; 0 where not even one times fits and the screen is scaled
  // down by a fraction, its shape kept.
  int scale = 0;
  // The lines of a text row as they are painted: the drawable's own at a whole multiple,
  // the one-times ones where the screen is scaled down.
  int row_lines = 0;
  friend bool operator==(const ScreenPlace&, const ScreenPlace&) = default;
};

// The largest whole multiple of the shape that fits the drawable, or, in a drawable smaller
// than one times, the largest rectangle of the one-times shape.
ScreenPlace PlaceScreen(ScreenAspect aspect, PixelSize drawable);

// The window's first size in the space the display offers: the largest whole multiple that
// fits, or where not even one times fits, the largest size of the one-times shape that does;
// one times where the space is not known.
PixelSize InitialWindowSize(ScreenAspect aspect, PixelSize usable);

}  // namespace host
