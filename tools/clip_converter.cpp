/*
 * Turns the stream of a sound reader into the bytes of a clip file in two steps. ConvertToClip
 * gathers pieces of mono floats, brings them to the clip rate if theirs differs, then bounds,
 * evens and quantises the whole; ClipFile puts the header in front. Levels stay floats until the
 * last pass, so fade and padding work around zero.
 */
#include "tools/clip_converter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/audio/resampler.h"
#include "host/audio/wav_header.h"

namespace clip_tool {
namespace {

constexpr std::size_t kPieceFrames = 4096;
constexpr float kUnsignedScale = 128.0f;
constexpr float kLowestStep = -128.0f;
constexpr float kHighestStep = 127.0f;
constexpr long kUnsignedMidpoint = 128;

// The level is clipped to the 8-bit range while it is a float: far beyond the range there is
// no integer to round it to.
std::uint8_t UnsignedSample(float level) {
  const float step = level * kUnsignedScale;
  if (std::isnan(step))
    return static_cast<std::uint8_t>(kUnsignedMidpoint);
  // Full scale is lopsided: 1.0 gives 128, is clamped to 127 and stored as 255, while -1.0 gives
  // -128 and is stored as 0.
  return static_cast<std::uint8_t>(std::lround(std::clamp(step, kLowestStep, kHighestStep)) +
                                   kUnsignedMidpoint);
}

void FadeOut(std::vector<float>* levels) {
  // 0.005 s at 22050 Hz is 110.25, truncated to 110 samples, whose factors fall from 110/111 to
  // 1/111.
  const auto fade =
      std::min(levels->size(), static_cast<std::size_t>(kCutFadeSeconds * kClipRateHz));
  const std::size_t start = levels->size() - fade;
  for (std::size_t i = 0; i < fade; ++i) {
    (*levels)[start + i] *= static_cast<float>(fade - i) / static_cast<float>(fade + 1);
  }
}

}  // namespace

bool ConvertToClip(SoundReader& reader, Clip* clip) {
  const std::uint32_t rate_hz = reader.layout().rate_hz;
  std::optional<host::Resampler> resampler;
  if (rate_hz != kClipRateHz)
    resampler.emplace(rate_hz, kClipRateHz);
  std::vector<float> mono;
  std::vector<float> levels;
  // Only as much is read as the clip can hold, however long the sound.
  while (!reader.at_end() && levels.size() <= kMaxClipSamples) {
    mono.clear();
    if (!reader.Read(kPieceFrames, &mono))
      return false;
    if (resampler) {
      resampler->Push(mono.data(), mono.size(), &levels);
    } else {
      levels.insert(levels.end(), mono.begin(), mono.end());
    }
  }
  // Past the limit the resampler's tail would be cut off anyway, so it is left unflushed.
  if (resampler && levels.size() <= kMaxClipSamples)
    resampler->Flush(&levels);
  clip->cut = levels.size() > kMaxClipSamples;
  if (clip->cut) {
    levels.resize(kMaxClipSamples);
    FadeOut(&levels);
  }
  // The limit is even, so an odd count is at most 32765 and the added silence cannot exceed it.
  if (levels.size() % 2 != 0)
    levels.push_back(0.0f);
  clip->samples.resize(levels.size());
  std::transform(levels.begin(), levels.end(), clip->samples.begin(), UnsignedSample);
  return true;
}

std::vector<std::uint8_t> ClipFile(const Clip& clip) {
  const host::WavHeader header =
      host::MonoWavHeader(kClipRateHz, static_cast<std::uint32_t>(clip.samples.size()));
  std::vector<std::uint8_t> file(header.size() + clip.samples.size());
  const auto samples_start = std::copy(header.begin(), header.end(), file.begin());
  std::copy(clip.samples.begin(), clip.samples.end(), samples_start);
  return file;
}

}  // namespace clip_tool
