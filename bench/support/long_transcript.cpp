/*
 * Writes a text file of numbered lines, each built from its number alone.
 */
#include "support/long_transcript.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench_support {

std::string LongTranscriptLine(int number) {
  char text[96];
  std::snprintf(text, sizeof text, "[%05d] The quick brown fox jumps over the lazy dog.", number);
  return text;
}

void WriteLongTranscript(const std::filesystem::path& directory, int lines) {
  // Binary mode keeps each "\r\n" as written on platforms that translate line ends.
  std::ofstream out(directory / "PRINTCOL.TXT", std::ios::binary | std::ios::trunc);
  out << "COLOR 12\r\n";
  for (int number = 1; number <= lines; ++number)
    out << LongTranscriptLine(number) << "\r\n";
  // A stream stays failed, so this also catches a failed open.
  if (!out)
    throw std::runtime_error("cannot write the long transcript");
}

}  // namespace bench_support
