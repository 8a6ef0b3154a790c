#pragma once

// Makes a cue clip from the samples of any sound file the reader understands: mono, at the
// program's sample rate, 8-bit unsigned, no longer than the card plays.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/sound_reader.h"

namespace clip_tool {

inline constexpr std::uint32_t kClipRateHz = 22050;
// The card plays a clip from byte 43, the header's last, to the end: 32,767 bytes at most,
// which leaves room for 32,766 samples.
inline constexpr std::size_t kMaxClipSamples = 32766;
// A sound cut short fades out over its last few milliseconds, so that the cut does not click.
inline constexpr double kCutFadeSeconds = 0.005;

struct Clip {
  std::vector<std::uint8_t> samples;  // 8-bit unsigned mono at kClipRateHz
  bool cut = false;                   // the sound was longer than a clip holds
};

// Reads the samples from `reader`, as far as the clip needs them, mixes them to mono,
// resamples them with the program's resampler and turns them into 8-bit samples. False when
// the stream fails.
bool ConvertToClip(SoundReader& reader, Clip* clip);

// The clip as a file: the program's 44-byte WAV header and the samples. The count of samples
// is even, so no pad byte follows them: the card would play it.
std::vector<std::uint8_t> ClipFile(const Clip& clip);

}  // namespace clip_tool
