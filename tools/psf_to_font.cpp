// Turns an uncompressed PSF console font into the header that defines the window's VGA
// font: psf_to_font FONT.psf OUTPUT.h NAME (NAME is the font named in the header).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "psf_font.h"

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: psf_to_font FONT.psf OUTPUT.h NAME\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(argv[1], &bytes)) {
    std::fprintf(stderr, "psf_to_font: cannot read %s\n", argv[1]);
    return 1;
  }
  tools::PsfFont font;
  host::VgaFont glyphs{};
  std::string error;
  if (!tools::ParsePsf(bytes, &font, &error) || !tools::ArrangeCp437(font, &glyphs, &error)) {
    std::fprintf(stderr, "psf_to_font: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const tools::FileWriteResult written =
      tools::WriteFileAtomically(argv[2], tools::FontHeader(glyphs, argv[3]));
  if (written.error) {
    std::fprintf(stderr, "psf_to_font: cannot write %s: %s\n", argv[2],
                 written.error.message().c_str());
    return 1;
  }
  return 0;
}
