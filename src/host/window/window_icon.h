#pragma once

#include <cstdint>
#include <vector>

#include "host/window/vga_geometry.h"

namespace host {

// The program's icon, drawn from the VGA font: a yellow "S" and the typing mark on blue
// inside a grey frame, like a small text screen. The window shows it, and a tool of the
// build writes it as the desktop's icon.
inline constexpr int kIconSize = 64;

// kIconSize x kIconSize dots, row after row, as 0xAARRGGBB (opaque).
std::vector<std::uint32_t> DrawIcon(const VgaFont& font);

}  // namespace host
