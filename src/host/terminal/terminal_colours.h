#pragma once

#include <cstdint>

#include "host/common/vga_palette.h"

namespace host {

// The colour as 0xRRGGBB, as a direct-colour terminal numbers its colours. Black is sent
// as the nearest colour above the 8 ANSI numbers, which such terminals keep for the theme.
int VgaDirectColour(int vga_colour);
// The nearest fixed colour of the 256-colour palette (the cube and the grey ramp; the
// first 16 follow the user's theme and are left out).
int VgaXterm256(int vga_colour);
// The ANSI colour number (0 to 15): VGA counts blue, green, red; ANSI red, green, blue.
int VgaAnsi(int vga_colour);

}  // namespace host
