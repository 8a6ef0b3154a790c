/*
 * Sizes the text screen and centres it in a window's pixels. The placing in a drawable and the
 * window's first size both look for the largest whole multiple that fits, and fall back to a
 * shrunken one-times shape. Nothing is kept between calls, so the results depend on the arguments
 * alone.
 */
#include "host/window/screen_scaling.h"

namespace host {
namespace {

// A 4:3 monitor showed the 720 x 400 dots over its whole face.
constexpr long kMonitorWidthShare = 4;
constexpr long kMonitorHeightShare = 3;

bool Fits(PixelSize size, PixelSize space) {
  return size.width <= space.width && size.height <= space.height;
}

// The largest whole multiple that fits, or 0.
int WholeMultiple(ScreenAspect aspect, PixelSize space) {
  int scale = 0;
  // The size grows with the scale, so the first misfit ends the search: 1500 x 1100 in the 4:3
  // shape takes 1440 x 1075 but not 2160 x 1625, giving 2.
  while (Fits(ScreenSize(aspect, scale + 1), space))
    ++scale;
  return scale;
}

// The largest size of `shape` that fits `space`.
PixelSize ShrunkTo(PixelSize shape, PixelSize space) {
  // Cross-multiplying compares the proportions without a division's rounding: 360 x 400 against
  // 720 x 550 is 198000 to 288000, so the width decides and the result is 360 x 275.
  if (static_cast<long>(space.width) * shape.height <=
      static_cast<long>(space.height) * shape.width) {
    // Narrower than the shape: the width decides.
    return {space.width,
            static_cast<int>(static_cast<long>(space.width) * shape.height / shape.width)};
  }
  return {static_cast<int>(static_cast<long>(space.height) * shape.width / shape.height),
          space.height};
}

}  // namespace

int RowLines(ScreenAspect aspect, int scale) {
  if (aspect == ScreenAspect::kSquare)
    return kCellHeight * scale;
  // 16 x scale x (720 x 3) / (400 x 4), rounded to the nearest whole line.
  const long numerator =
      static_cast<long>(kCellHeight) * scale * kScreenWidthPixels * kMonitorHeightShare;
  const long denominator = static_cast<long>(kScreenHeightPixels) * kMonitorWidthShare;
  // Half the denominator is added before dividing: at one times 34560 / 1600 is 21.6, and 70720 /
  // 3200 gives 22.
  return static_cast<int>((2 * numerator + denominator) / (2 * denominator));
}

PixelSize ScreenSize(ScreenAspect aspect, int scale) {
  // Multiplying the rounded row keeps the rows equally tall, hence 25 x 22 = 550 lines and not
  // 540.
  return {kScreenWidthPixels * scale, kScreenRows * RowLines(aspect, scale)};
}

int FontRowOfLine(int line, int row_lines) {
  return line * kGlyphRows / row_lines;
}

ScreenPlace PlaceScreen(ScreenAspect aspect, PixelSize drawable) {
  if (drawable.width <= 0 || drawable.height <= 0)
    return {};
  ScreenPlace place;
  PixelSize size;
  if (const int scale = WholeMultiple(aspect, drawable); scale >= 1) {
    size = ScreenSize(aspect, scale);
    place.scale = scale;
    place.row_lines = RowLines(aspect, scale);
  } else {
    size = ShrunkTo(ScreenSize(aspect, 1), drawable);
    place.row_lines = RowLines(aspect, 1);
  }
  place.rect = {.x = (drawable.width - size.width) / 2,
                .y = (drawable.height - size.height) / 2,
                .width = size.width,
                .height = size.height};
  return place;
}

PixelSize InitialWindowSize(ScreenAspect aspect, PixelSize usable) {
  if (usable.width <= 0 || usable.height <= 0)
    return ScreenSize(aspect, 1);
  if (const int scale = WholeMultiple(aspect, usable); scale >= 1)
    return ScreenSize(aspect, scale);
  return ShrunkTo(ScreenSize(aspect, 1), usable);
}

}  // namespace host
