// Writes the key clip (101.wav) and the carriage-return clip (102.wav) into the folder
// given as its only argument.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "clip_synthesis.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clip_synth OUTDIR\n");
    // Wrong usage exits with 2, a failed write with 1.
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
    const std::vector<std::uint8_t> wav = tools::WavFile(clip.samples);
    const std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
    const tools::FileWriteResult written = tools::WriteFileAtomically(dir / clip.name, bytes);
    // An error also comes back when the new file is in place but its directory could not be
    // synced, and that counts as failure too. The loop ends at the first error, so a 101.wav
    // already written stays when 102.wav fails.
    if (written.error) {
      std::fprintf(stderr, "clip_synth: cannot write %s: %s\n", (dir / clip.name).c_str(),
                   written.error.message().c_str());
      return 1;
    }
  }
  return 0;
}
