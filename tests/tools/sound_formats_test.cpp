// The clip converter reads the formats libsndfile reads, from files made at test time: a
// lossless file gives the very clip of the WAV file it was made from, a lossy one the same
// sound to within its codec's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/audio_analysis.h"
#include "support/headless_host.h"
#include "tools/clip_converter.h"
#include "tools/sound_files.h"
#include "tools/sound_reader.h"
#include "tools/wav_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::WavShape;

constexpr double kToneHz = 440.0;
constexpr double kSeconds = 0.5;

// The lossless formats take it as it is. The lossy ones are made from floats: sndfile-convert
// scales integer samples to full scale for a codec that takes floats. Opus takes 48 kHz.
const WavShape kIntegerSource{.channels = 2, .rate_hz = 44100, .bits = 16};
const WavShape kFloatSource{.tag = testing_support::kFloatTag, .rate_hz = 48000, .bits = 32};

// The tone in every channel, at its own gain in each.
Bytes ToneFile(const WavShape& shape) {
  const std::vector<double> gains = {0.6, 0.3};
  std::vector<double> levels;
  const auto frames = static_cast<std::size_t>(kSeconds * shape.rate_hz);
  for (std::size_t i = 0; i < frames; ++i) {
    const double level =
        std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / shape.rate_hz);
    for (std::uint16_t channel = 0; channel < shape.channels; ++channel)
      levels.push_back(gains[channel % gains.size()] * level);
  }
  return testing_support::WavFileOf(shape, levels);
}

void WriteBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The clip's samples, read from the file as scribomata-clip reads it.
std::optional<Bytes> ClipOf(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const auto reader = clip_tool::SoundReader::Open(in, error);
  clip_tool::Clip clip;
  if (!reader)
    return std::nullopt;
  if (!clip_tool::ConvertToClip(*reader, &clip)) {
    *error = "reading failed";
    return std::nullopt;
  }
  return clip.samples;
}

struct FormatCase {
  const char* name;
  const char* extension;             // sndfile-convert takes the format from it
  std::vector<std::string> options;  // the encoding, when not the source's
  double tolerance;                  // of a level against the WAV file's clip; 0: the same bytes
  std::size_t extra_samples = 0;     // a codec's last block, silence beyond the sound
};

void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.name;
}

class SoundFormatTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  testing_support::TempDirectory dir_;
};

TEST_P(SoundFormatTest, GivesTheClipOfTheWavFileItWasMadeFrom) {
  const FormatCase& c = GetParam();
  const bool lossless = c.tolerance == 0;
  const std::string source = "source.wav";
  const std::string made = std::string("made.") + c.extension;
  WriteBytes(source, ToneFile(lossless ? kIntegerSource : kFloatSource));
  ASSERT_TRUE(testing_support::SndfileConvert(c.options, source, made))
      << testing_support::kNoSndfileConvert;

  std::string error;
  const std::optional<Bytes> expected = ClipOf(source, &error);
  ASSERT_TRUE(expected) << error;
  const std::optional<Bytes> clip = ClipOf(made, &error);
  ASSERT_TRUE(clip) << error;
  if (lossless) {
    EXPECT_EQ(*clip, *expected);
    return;
  }
  ASSERT_GE(clip->size(), expected->size());
  EXPECT_LE(clip->size(), expected->size() + c.extra_samples);
  const auto levels = testing_support::Levels(*clip);
  const auto wanted = testing_support::Levels(*expected);
  // The ends, where the codecs' and the resampler's windows reach past the sound, are left out.
  const std::size_t edge = clip_tool::kClipRateHz / 100;
  double worst = 0;
  for (std::size_t n = edge; n + edge < wanted.size(); ++n)
    worst = std::max(worst, std::abs(levels[n] - wanted[n]));
  EXPECT_LE(worst, c.tolerance) << "the clip is not the sound";
  for (std::size_t n = wanted.size() + edge; n < levels.size(); ++n)
    ASSERT_LE(std::abs(levels[n]), 1.0 / 128) << "beyond the sound, at " << n;
}

constexpr double kStep = 1.0 / 128;  // of the clip's 8 bits

INSTANTIATE_TEST_SUITE_P(
    Lossless, SoundFormatTest,
    ::testing::Values(
        FormatCase{"Flac", "flac", {}, 0}, FormatCase{"Flac24Bits", "flac", {"-pcm24"}, 0},
        FormatCase{"Aiff", "aiff", {}, 0},
        FormatCase{"AiffLittleEndian", "aiff", {"-endian=little"}, 0},
        FormatCase{"Caf", "caf", {}, 0}, FormatCase{"AlacInCaf", "caf", {"-alac16"}, 0},
        FormatCase{"Au", "au", {}, 0}, FormatCase{"Wave64", "w64", {}, 0},
        FormatCase{"Rf64", "rf64", {}, 0}, FormatCase{"WavBigEndian", "wav", {"-endian=big"}, 0},
        FormatCase{"WavExtensible", "wavex", {}, 0}, FormatCase{"Wav24Bits", "wav", {"-pcm24"}, 0},
        FormatCase{"Wav32Bits", "wav", {"-pcm32"}, 0}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Lossy, SoundFormatTest,
    ::testing::Values(FormatCase{"OggVorbis", "ogg", {"-vorbis"}, 3 * kStep},
                      FormatCase{"Opus", "opus", {"-opus"}, 4 * kStep},
                      FormatCase{"Mp3", "mp3", {}, 3 * kStep},
                      FormatCase{"MuLaw", "wav", {"-ulaw"}, 3 * kStep},
                      FormatCase{"ALaw", "wav", {"-alaw"}, 2 * kStep},
                      FormatCase{"ImaAdpcm", "wav", {"-ima-adpcm"}, 3 * kStep, 300},
                      FormatCase{"MsAdpcm", "wav", {"-ms-adpcm"}, 3 * kStep, 300},
                      FormatCase{"Unsigned8Bits", "wav", {"-pcmu8"}, 2 * kStep}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
