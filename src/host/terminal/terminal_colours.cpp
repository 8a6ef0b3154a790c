/*
 * Turns a VGA colour number into whichever numbering the terminal takes, by three independent,
 * stateless functions; the palette search compares squared RGB distances to colours computed by
 * formula.
 */
#include "host/terminal/terminal_colours.h"

#include <array>
#include <limits>

namespace host {
namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kGreySteps = 24;
constexpr int kDirectBlack = 0x010101;
constexpr int kAnsiReserved = 8;

// Needs an index from 16 to 255, as a lower one would index the levels negatively. 110 is cube
// entry 94, digits 2, 3, 4 in base 6: 135, 175, 215.
Rgb Xterm256Rgb(int index) {
  if (index >= kGreyStart) {
    const int level = 8 + 10 * (index - kGreyStart);
    return {level, level, level};
  }
  const int cube = index - kCubeStart;
  return {kCubeLevels[cube / 36], kCubeLevels[(cube / 6) % 6], kCubeLevels[cube % 6]};
}

int Distance(const Rgb& a, const Rgb& b) {
  const int dr = a.red - b.red;
  const int dg = a.green - b.green;
  const int db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

int VgaDirectColour(int vga_colour) {
  const Rgb c = VgaRgb(vga_colour);
  const int value = (c.red << 16) | (c.green << 8) | c.blue;
  return value < kAnsiReserved ? kDirectBlack : value;
}

int VgaXterm256(int vga_colour) {
  const Rgb wanted = VgaRgb(vga_colour);
  int best = kCubeStart;
  int best_distance = std::numeric_limits<int>::max();
  for (int index = kCubeStart; index < kGreyStart + kGreySteps; ++index) {
    const int distance = Distance(wanted, Xterm256Rgb(index));
    // Strictly less, so a tie keeps the lower index.
    if (distance < best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return best;
}

int VgaAnsi(int vga_colour) {
  constexpr std::array<int, 8> kToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  // Bit 3, the brightness, passes through unchanged: 9 becomes 4 + 8 = 12.
  return kToAnsi[vga_colour & 7] + (vga_colour & 8);
}

}  // namespace host
