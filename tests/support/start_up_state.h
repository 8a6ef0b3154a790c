#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include "services/runtime.h"
#include "services/shared_variables.h"
#include "services/system.h"

namespace testing_support {

inline std::string DosPath(const std::filesystem::path& path) {
  std::string dos = path.string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// The shared variables as start-up leaves them for a card at 220 on DMA 1: its settings, the
// sample rate, ClipBuffer reserved, and `program_dir` as the program directory.
inline void SetStartUpState(services::Runtime& rt, const std::filesystem::path& program_dir) {
  auto& vars = rt.vars;
  vars.ProgramDir = DosPath(program_dir) + "\\";
  vars.SbBase = 0x220;
  vars.SbDma = 1;
  vars.SampleRate = 22050;
  const machine::FarAddress buffer = services::ReserveMemory(rt, services::kClipBufferSize);
  vars.ClipBufferSegment = buffer.segment;
  vars.ClipBufferOffset = buffer.offset;
}

}  // namespace testing_support
