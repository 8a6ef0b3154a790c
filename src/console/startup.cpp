#include "console/startup.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "console/main_loop.h"
#include "services/system.h"
#include "services/text.h"
#include "sound/dsp_reset.h"
#include "sound/playback.h"

namespace console {

namespace {

constexpr const char* kTitle = "<< Scribomata >>";
constexpr std::int32_t kSampleRateHz = 22050;

using services::kDosSeparator;
using services::kHostSeparator;
using services::kRestOfText;
constexpr double kHighestPort = 0xFFFF;

// The characters behind a field letter up to the next blank or the end of the value.
std::string FieldValue(const std::string& blaster, int letter_position) {
  const int start = letter_position + 1;
  const int blank = services::FindText(start, blaster, " ");
  if (blank == 0)
    return services::SubText(blaster, start, kRestOfText);
  return services::SubText(blaster, start, blank - start);
}

// Appends what fits of `value`; false when the text was already full.
bool AppendField(std::string* text, const std::string& value) {
  if (text->size() >= services::kMaxTextLength)
    return false;
  text->append(value, 0, services::kMaxTextLength - text->size());
  return true;
}

std::int16_t BasePort(const std::string& base_text) {
  const double value = services::NumericValue("&H" + base_text);
  if (value > kHighestPort)
    return sound::kNoBasePort;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// A channel beyond 16 bits stays out of range, so the first cue reports it.
std::int16_t DmaChannel(const std::string& dma_text) {
  const double value = services::NumericValue(dma_text);
  constexpr double kLowest = std::numeric_limits<std::int16_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(services::RoundHalfEven(std::clamp(value, kLowest, kHighest)));
}

// A host directory in DOS form, ending in a separator.
std::string DosDirectory(const std::string& dir) {
  std::string dos_dir = dir;
  std::replace(dos_dir.begin(), dos_dir.end(), kHostSeparator, kDosSeparator);
  if (dos_dir.empty() || dos_dir.back() != kDosSeparator)
    dos_dir += kDosSeparator;
  return dos_dir;
}

}  // namespace

void StartUp(services::Runtime& rt, const ClipChoice& clips) {
  auto& vars = rt.vars;
  const services::FarAddress clip_buffer = services::ReserveMemory(rt, services::kClipBufferSize);
  vars.ClipBufferSegment = clip_buffer.segment;
  vars.ClipBufferOffset = clip_buffer.offset;
  vars.TitleText = kTitle;
  if (clips.clip_dir.empty()) {
    FindProgramDir(rt);
    UseOwnClips(rt, clips.own_clip_dir);
  } else {
    UseClipDir(rt, clips.clip_dir);
  }
  ReadBlaster(rt);
  // A card may miss the first reset after power-up; the second one decides.
  sound::ResetDsp(rt);
  if (sound::ResetDsp(rt) == 0) {
    rt.screen.PrintLine("DSP failed to reset");
    services::EndProgram(rt);
  }
  vars.SampleRate = kSampleRateHz;
  RunMainLoop(rt);
}

std::string GetProgramPath(services::Runtime& rt) {
  std::string path = services::UpperCase(services::ProgramPath(rt));
  std::replace(path.begin(), path.end(), kHostSeparator, kDosSeparator);
  return path;
}

void FindProgramDir(services::Runtime& rt) {
  std::string dir = GetProgramPath(rt);
  if (services::FindText(dir, kHostProgramName) > 0) {
    dir = services::CurrentDirectory(rt);
  } else {
    const std::size_t last_separator = dir.rfind(kDosSeparator);
    dir = last_separator == std::string::npos ? std::string() : dir.substr(0, last_separator + 1);
  }
  if (dir.empty() || dir.back() != kDosSeparator)
    dir += kDosSeparator;
  rt.vars.ProgramDir = dir;
}

void UseClipDir(services::Runtime& rt, const std::string& dir) {
  rt.vars.ProgramDir = DosDirectory(dir);
}

void UseOwnClips(services::Runtime& rt, const std::string& dir) {
  if (dir.empty())
    return;
  const std::string dos_dir = DosDirectory(dir);
  if (services::NamesAFile(rt, dos_dir + sound::kKeyClipName))
    rt.vars.KeyClipDir = dos_dir;
  if (services::NamesAFile(rt, dos_dir + sound::kReturnClipName))
    rt.vars.ReturnClipDir = dos_dir;
}

void ReadBlaster(services::Runtime& rt) {
  const std::string blaster = services::EnvironmentValue(rt, "BLASTER");
  if (blaster.empty()) {
    rt.screen.PrintLine("BLASTER environment variable not found!");
    services::EndProgram(rt);
  }
  // A second field with the same letter appends to the first one's value, and a field
  // letter inside any value starts a field of its own.
  std::string base_text;
  std::string dma_text;
  const int length = static_cast<int>(blaster.size());
  for (int i = 1; i <= length; ++i) {
    const char letter = blaster[static_cast<std::size_t>(i - 1)];
    // A collected text stops growing at the longest text; once full, a further field
    // changes nothing, and is not read again.
    if (letter == 'A') {
      if (AppendField(&base_text, FieldValue(blaster, i)))
        rt.vars.SbBase = BasePort(base_text);
    } else if (letter == 'D') {
      if (AppendField(&dma_text, FieldValue(blaster, i)))
        rt.vars.SbDma = DmaChannel(dma_text);
    }
  }
}

}  // namespace console
