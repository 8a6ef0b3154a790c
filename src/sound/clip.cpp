#include "sound/clip.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "services/service_error.h"
#include "services/shared_variables.h"
#include "services/system.h"

namespace sound {
namespace {

// The clip's first playable byte is byte position 44 (1-based), file offset 43: the top
// byte of a canonical header's data length is played too.
constexpr std::int32_t kFirstSamplePosition = 44;
constexpr std::int32_t kMaxClipLength = services::kClipBufferSize - 1;

enum class LoadResult { kLoaded, kEmptyFile, kNotLoaded };

LoadResult ReadClipFile(services::Runtime& rt, const std::string& name, int number) {
  // A plain byte-access open would create a missing clip.
  rt.files.OpenExistingFile(name, number);

  const std::int32_t length = rt.files.FileLength(number);
  if (length == 0)
    return LoadResult::kEmptyFile;
  // A file shorter than a header would give a negative length, and with it a transfer far
  // beyond ClipBuffer.
  if (length < kFirstSamplePosition)
    return LoadResult::kNotLoaded;

  std::vector<std::uint8_t> block(services::kClipBufferSize);
  rt.files.ReadBlock(number, kFirstSamplePosition, block.data(), block.size());
  const services::FarAddress clip_buffer{rt.vars.ClipBufferSegment, rt.vars.ClipBufferOffset};
  services::WriteMemory(rt, clip_buffer, block);
  rt.vars.ClipLength = std::min(length - kFirstSamplePosition, kMaxClipLength);
  return LoadResult::kLoaded;
}

// After a failure the number may be free already (a failed open leaves it free).
void CloseQuietly(services::Runtime& rt, int number) {
  if (number <= 0)
    return;
  try {
    rt.files.CloseFile(number);
  } catch (const services::ServiceError&) {
  }
}

}  // namespace

int LoadClip(services::Runtime& rt, const std::string& name) {
  int number = 0;
  LoadResult result = LoadResult::kNotLoaded;
  try {
    number = rt.files.FreeFileNumber();
    result = ReadClipFile(rt, name, number);
    rt.files.CloseFile(number);
  } catch (const services::ServiceError&) {
    // A clip that cannot be read is skipped without a word; its file is closed all the same.
    CloseQuietly(rt, number);
    return 0;
  }
  if (result == LoadResult::kEmptyFile)
    rt.screen.PrintLine("Non-existant file!");
  return result == LoadResult::kLoaded ? -1 : 0;
}

}  // namespace sound
