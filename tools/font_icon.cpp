// Writes the program's icon, drawn from the VGA font, as a PNG file for the desktop:
// font_icon OUTPUT.png

#include <cstdio>
#include <fstream>

#include "host/window/vga_font_8x16.h"
#include "host/window/window_icon.h"
#include "png_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_icon OUTPUT.png\n");
    return 2;
  }
  const std::string png =
      tools::EncodePng(host::DrawIcon(host::kVgaFont8x16), host::kIconSize, host::kIconSize);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << png;
  if (!out) {
    std::fprintf(stderr, "font_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
