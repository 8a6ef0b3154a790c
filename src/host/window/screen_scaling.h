#pragma once

#include "host/window/vga_geometry.h"

namespace host {

// Where the 720 x 400 screen goes in a drawable of the given size: the largest whole
// multiple that fits, or, in a drawable smaller than 720 x 400, the largest rectangle of
// its 9:5 shape; centred, the rest left black. Empty for an empty drawable.
PixelRect ScreenRect(PixelSize drawable);

// The window's first size: the largest whole multiple of 720 x 400 that fits the space the
// display offers, and 720 x 400 where not even that fits.
PixelSize InitialWindowSize(PixelSize usable);

}  // namespace host
