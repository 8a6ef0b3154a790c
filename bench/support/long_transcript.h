#pragma once

#include <filesystem>
#include <string>

namespace bench_support {

// The transcript length at which the viewer's budget holds.
inline constexpr int kLongTranscriptLines = 30000;

// Text line `number` (from 1) of the long transcript: a typical typed line that names its
// number in brackets, so that a screen shows which lines it holds.
std::string LongTranscriptLine(int number);

// Writes PRINTCOL.TXT with a colour line and `lines` text lines into `directory`.
void WriteLongTranscript(const std::filesystem::path& directory, int lines = kLongTranscriptLines);

}  // namespace bench_support
