#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/window/screen_scaling.h"
#include "support/x_session.h"

// What a screenshot of the window should show: the VGA font's glyphs in the palette's
// colours, each text row as many lines as the window's shape gives it, each dot row of the
// font on the lines the shape's pattern gives it.
namespace window_e2e {

struct ExpectedRow {
  int row;
  std::string text;  // the rest of the row is blank
  std::uint8_t attribute;
};

// Whether the window's drawable, at `drawable` in the picture, shows these rows, line for
// line and dot for dot at a whole multiple of the columns. The cursor blinks: in the one
// cell it stands on, its underline may cover the lines of the bottom dot rows.
bool Shows(const testing_support::Picture& picture, const host::PixelRect& drawable,
           host::ScreenAspect aspect, const std::vector<ExpectedRow>& rows, std::string* why);

// The place of a drawable of `size` in the picture whose screen shows `row` (its first
// columns will do), or nothing.
std::optional<host::PixelRect> FindDrawable(const testing_support::Picture& picture,
                                            host::PixelSize size, host::ScreenAspect aspect,
                                            const ExpectedRow& row);

}  // namespace window_e2e
