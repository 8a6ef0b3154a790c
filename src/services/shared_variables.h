#pragma once

#include <cstdint>
#include <string>

namespace services {

// The program's module-level variables, in one place so that a test can set them up and
// reset them. Names are the program's own. Every value starts as 0 or the empty text.
struct SharedVariables {
  std::string TitleText;
  std::string ProgramDir;
  // Where the key's and the return's clip are looked for instead of ProgramDir, when not
  // empty (in DOS form, ending in "\"): the user's own clip folder, for a clip it held at the
  // start.
  std::string KeyClipDir;
  std::string ReturnClipDir;
  std::int16_t SbBase = 0;
  std::int16_t SbDma = 0;
  std::int32_t SampleRate = 0;
  // ClipBuffer lies in the machine's conventional memory at this far address.
  std::uint16_t ClipBufferSegment = 0;
  std::uint16_t ClipBufferOffset = 0;
  std::int32_t ClipLength = 0;
  std::int16_t DmaCountPort = 0;
  std::string ColourText;
  std::int16_t TypingMode = 0;  // -1 true, 0 false
  // Line counters are 32-bit so that long transcripts never wrap them.
  std::int32_t LineCount = 0;
  std::int32_t ShownLines = 0;
  std::int32_t TotalLines = 0;
  std::int16_t SavedRow = 0;
  std::int16_t SavedCol = 0;
};

// Size of ClipBuffer in bytes.
constexpr std::int32_t kClipBufferSize = 32767;

}  // namespace services
