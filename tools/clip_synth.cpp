// Writes the key clip (101.wav) and the carriage-return clip (102.wav) into the folder
// given as its only argument.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clip_synthesis.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clip_synth OUTDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const struct {
    const char* name;
    std::vector<std::uint8_t> samples;
  } clips[] = {
      {"101.wav", tools::SynthesiseKeyClip()},
      {"102.wav", tools::SynthesiseReturnClip()},
  };
  for (const auto& clip : clips) {
    if (!WriteFile(dir / clip.name, tools::WavFile(clip.samples))) {
      std::fprintf(stderr, "clip_synth: cannot write %s\n", (dir / clip.name).c_str());
      return 1;
    }
  }
  return 0;
}
