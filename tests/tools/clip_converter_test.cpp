// The clip converter: WAV files of every layout it reads become clips of the program's form,
// with the sound unchanged but for its rate and depth; files it cannot read are refused with
// a reason.
#include "tools/clip_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_analysis.h"
#include "tools/sound_reader.h"
#include "tools/wav_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::Chunk;
using testing_support::FormatBody;
using testing_support::kFloatTag;
using testing_support::kPcmTag;
using testing_support::RiffFile;
using testing_support::WavFileOf;
using testing_support::WavShape;

// At the clip's 22,050 Hz this is about 50 samples a period, and it lies far below half of every
// rate used here, 11,025 Hz included, so resampling has to leave the tone as it is.
constexpr double kToneHz = 440.0;

// Built from the byte range and not from a C string, so the zero bytes that fill WAV headers do
// not end the text early.
std::istringstream StreamOf(const Bytes& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

// Every channel plays the tone at its own gain, for `seconds`.
std::vector<double> Tone(const WavShape& shape, const std::vector<double>& gains, double seconds) {
  // Truncated to whole frames: half a second at 11,025 Hz is 5512.5, so 5512 frames. The size
  // check in the conversion test has to allow for that loss.
  const auto frames = static_cast<std::size_t>(seconds * shape.rate_hz);
  std::vector<double> levels;
  for (std::size_t i = 0; i < frames; ++i) {
    // The time comes from the frame's index, so all channels of a frame share one phase. Their
    // values are pushed side by side, giving the interleaved order of WAV samples; `gains`
    // therefore needs one entry per channel of the shape.
    const double t = static_cast<double>(i) / shape.rate_hz;
    for (const double gain : gains)
      levels.push_back(gain * std::sin(2.0 * std::numbers::pi * kToneHz * t));
  }
  return levels;
}

struct Converted {
  clip_tool::SoundLayout layout;
  std::uint64_t frames_read = 0;
  clip_tool::Clip clip;
};

Converted Convert(const Bytes& file) {
  auto in = StreamOf(file);
  std::string error;
  const auto reader = clip_tool::SoundReader::Open(in, &error);
  EXPECT_TRUE(reader) << error;
  Converted result;
  if (!reader)
    return result;
  EXPECT_TRUE(clip_tool::ConvertToClip(*reader, &result.clip));
  result.layout = reader->layout();
  result.frames_read = reader->frames_read();
  return result;
}

// One file to build and the gains to fill it with. `channel_gains` must have as many entries as
// the shape has channels, or the frames would come out shifted.
struct ConversionCase {
  const char* name;
  WavShape shape;
  std::vector<double> channel_gains;  // the mono clip holds their mean
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* out) {
  *out << c.name;
}

class ClipConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// The clip is the tone at 22,050 Hz, at the mean of the channels' levels, to within a step
// or two of 8 bits.
TEST_P(ClipConversionTest, GivesTheMonoToneAtTheClipRate) {
  const ConversionCase& c = GetParam();
  constexpr double kSeconds = 0.5;
  const Converted converted = Convert(WavFileOf(c.shape, Tone(c.shape, c.channel_gains, kSeconds)));
  EXPECT_EQ(converted.layout.channels, c.shape.channels);
  EXPECT_EQ(converted.layout.rate_hz, c.shape.rate_hz);
  const auto& samples = converted.clip.samples;
  EXPECT_FALSE(converted.clip.cut);
  EXPECT_EQ(samples.size() % 2, 0u) << "an odd count would need a pad byte, which is played";
  EXPECT_NEAR(static_cast<double>(samples.size()), kSeconds * clip_tool::kClipRateHz, 2.0);

  double mean_gain = 0;
  for (const double gain : c.channel_gains)
    mean_gain += gain / static_cast<double>(c.channel_gains.size());
  const auto levels = testing_support::Levels(samples);
  // The ends, where the resampler's kernel reaches past the sound, are left out.
  const std::size_t edge = clip_tool::kClipRateHz / 100;
  double worst = 0;
  for (std::size_t n = edge; n + edge < levels.size(); ++n) {
    const double t = static_cast<double>(n) / clip_tool::kClipRateHz;
    const double expected = mean_gain * std::sin(2.0 * std::numbers::pi * kToneHz * t);
    worst = std::max(worst, std::abs(levels[n] - expected));
  }
  EXPECT_LT(worst, 3.0 / 128) << "the clip is not the tone";
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation. The 11,025 Hz case is the one that has to raise the rate; the others lower it. The
// 20-in-24 case keeps samples of 20 valid bits in 3-byte containers.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ClipConversionTest,
    ::testing::Values(
        ConversionCase{
            "Stereo16Bit44kHz", {.channels = 2, .rate_hz = 44100, .bits = 16}, {0.6, 0.6}},
        ConversionCase{
            "StereoChannelsAreMixed", {.channels = 2, .rate_hz = 44100, .bits = 16}, {0.8, 0.0}},
        ConversionCase{
            "OppositeChannelsCancel", {.channels = 2, .rate_hz = 48000, .bits = 16}, {0.5, -0.5}},
        ConversionCase{"Mono24Bit48kHz", {.rate_hz = 48000, .bits = 24}, {0.7}},
        ConversionCase{"Mono32BitInteger", {.rate_hz = 32000, .bits = 32}, {0.7}},
        ConversionCase{"Float32Stereo96kHz",
                       {.tag = kFloatTag, .channels = 2, .rate_hz = 96000, .bits = 32},
                       {0.5, 0.9}},
        ConversionCase{"Float64Mono", {.tag = kFloatTag, .rate_hz = 44100, .bits = 64}, {0.7}},
        ConversionCase{"Unsigned8BitUpsampled", {.rate_hz = 11025, .bits = 8}, {0.7}},
        ConversionCase{"SixChannels",
                       {.channels = 6, .rate_hz = 48000, .bits = 16},
                       {0.3, 0.3, 0.3, 0.3, 0.3, 0.3}},
        ConversionCase{"Extensible16BitStereo",
                       {.channels = 2, .rate_hz = 44100, .bits = 16, .extensible = true},
                       {0.6, 0.6}},
        ConversionCase{"Extensible20In24Bits",
                       {.rate_hz = 48000, .bits = 24, .extensible = true, .valid_bits = 20},
                       {0.7}},
        ConversionCase{
            "ExtensibleFloat",
            {.tag = kFloatTag, .channels = 2, .rate_hz = 48000, .bits = 32, .extensible = true},
            {0.7, 0.7}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// At the clip's own rate and depth nothing is changed: the samples are the file's.
TEST(ClipConverterTest, ClipOfTheProgramsFormIsCopiedExactly) {
  // The file is put together from raw bytes, not through WavFileOf, so that the expected samples
  // are known exactly and no conversion from levels comes between.
  const WavShape shape{.rate_hz = 22050, .bits = 8};
  // 37 is odd, so its multiples run through all 256 byte values before they repeat, and 1000
  // samples cover each value at least three times. The count is even, so no sample of silence is
  // added.
  Bytes samples;
  for (int i = 0; i < 1000; ++i)
    samples.push_back(static_cast<std::uint8_t>(i * 37));
  const Converted converted =
      Convert(RiffFile({Chunk("fmt ", FormatBody(shape)), Chunk("data", samples)}));
  EXPECT_EQ(converted.clip.samples, samples);
}

TEST(ClipConverterTest, FileIsTheProgramsHeaderAndTheSamples) {
  // Four samples, an even count: the file must be 48 bytes, the 44 of the header and these, with
  // nothing after them.
  const clip_tool::Clip clip{.samples = {0x80, 0x90, 0x70, 0x80}};
  const auto file = clip_tool::ClipFile(clip);
  const auto wav = testing_support::ParseCanonicalWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate_hz, 22050u);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->bits, 8);
  EXPECT_EQ(wav->data, clip.samples);
  EXPECT_EQ(file.size(), 44u + clip.samples.size());
}

// Chunks other than "fmt " and "data" are stepped over, the pad byte after an odd one too;
// the RIFF size, often wrong in streamed files, is not needed.
TEST(ClipConverterTest, OtherChunksAreSkipped) {
  const WavShape shape{.rate_hz = 22050, .bits = 8};
  const Bytes samples = {0x10, 0x20, 0x30, 0x40};
  // The lengths 3, 7 and 5 are odd, so a pad byte follows each of these bodies. A reader that
  // forgot it would look for the next chunk's name one byte early and miss "fmt " or "data".
  // Chunks stand before, between and after the two that count.
  Bytes file = RiffFile({Chunk("JUNK", Bytes(3, 0xAA)), Chunk("fmt ", FormatBody(shape)),
                         Chunk("LIST", Bytes(7, 0x55)), Chunk("fact", Bytes(4, 0)),
                         Chunk("data", samples), Chunk("id3 ", Bytes(5, 1))});
  // Bytes 4 to 7 are the RIFF size; all ones is a length that the file does not have.
  file[4] = file[5] = file[6] = file[7] = 0xFF;
  EXPECT_EQ(Convert(file).clip.samples, samples);
}

TEST(ClipConverterTest, FileCutShortGivesTheFramesItHolds) {
  const WavShape shape{.rate_hz = 22050, .bits = 16};
  Bytes file = WavFileOf(shape, std::vector<double>(100, 0.5));
  file.resize(file.size() - 53);  // 26 frames and a half are gone
  const Converted converted = Convert(file);
  EXPECT_TRUE(converted.layout.data_cut_short);
  // The 100 frames take 200 bytes; 147 remain, which is 73 whole frames and one byte of the next.
  // The half frame is dropped.
  EXPECT_EQ(converted.layout.frames, 73u);
  EXPECT_EQ(converted.clip.samples.size(), 74u) << "73 samples and one of silence";
  // The file has the clip's rate, so the samples map one to one: a level of 0.5 is 64 steps above
  // the middle, 128 + 64 = 192 or 0xC0. The 0x80 at the end is the silence that makes 73 samples
  // an even 74.
  EXPECT_EQ(converted.clip.samples.front(), 0xC0);
  EXPECT_EQ(converted.clip.samples.back(), 0x80);
}

// A sound longer than a clip is cut to the most the card plays, and fades out at the cut.
TEST(ClipConverterTest, LongSoundIsCutToWhatTheCardPlays) {
  const WavShape shape{.rate_hz = 48000, .bits = 16};
  // Three seconds would be 66,150 samples at the clip's rate, about twice what a clip holds.
  const Converted converted = Convert(WavFileOf(shape, Tone(shape, {0.8}, 3.0)));
  EXPECT_TRUE(converted.clip.cut);
  // ASSERT and not EXPECT: the loop below subtracts 400 from an unsigned size, which would wrap if
  // the clip were shorter than that.
  ASSERT_EQ(converted.clip.samples.size(), clip_tool::kMaxClipSamples);
  const auto levels = testing_support::Levels(converted.clip.samples);
  // These 200 samples span about four periods, so a peak near the full 0.8 falls among them.
  // Staying above 0.75 shows that the fade has not yet begun to tell 200 samples before the end.
  double before_fade = 0;
  for (std::size_t n = levels.size() - 400; n < levels.size() - 200; ++n)
    before_fade = std::max(before_fade, std::abs(levels[n]));
  EXPECT_GT(before_fade, 0.75);
  EXPECT_LE(std::abs(levels.back()), 1.0 / 128) << "the cut must not click";
  // One sample of the clip and its header's last byte: what the card plays at most.
  EXPECT_EQ(clip_tool::kMaxClipSamples + 1, 32767u);
}

TEST(ClipConverterTest, SoundThatFillsAClipExactlyIsNotCut) {
  const WavShape shape{.rate_hz = 22050, .bits = 16};
  // The limit itself, from the allowed side. The rate is the clip's, so the count stays the same,
  // and it is even, so nothing is added. A level of 0.25 is 128 + 32 = 0xA0; a fade or added
  // silence would leave 0x80 or near it as the last sample.
  const Converted converted =
      Convert(WavFileOf(shape, std::vector<double>(clip_tool::kMaxClipSamples, 0.25)));
  EXPECT_FALSE(converted.clip.cut);
  EXPECT_EQ(converted.clip.samples.size(), clip_tool::kMaxClipSamples);
  EXPECT_EQ(converted.clip.samples.back(), 0xA0);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

struct SampleCase {
  const char* name;
  WavShape shape;
  std::vector<double> samples;  // as the file holds them, channels interleaved
  Bytes clip;
};

void PrintTo(const SampleCase& c, std::ostream* out) {
  *out << c.name;
}

class FloatSampleTest : public ::testing::TestWithParam<SampleCase> {};

// At the clip's rate each frame becomes one byte of the clip.
TEST_P(FloatSampleTest, BecomesTheClipsBytes) {
  const SampleCase& c = GetParam();
  EXPECT_EQ(Convert(WavFileOf(c.shape, c.samples)).clip.samples, c.clip);
}

const WavShape kFloat32{.tag = kFloatTag, .rate_hz = 22050, .bits = 32};
const WavShape kFloat64{.tag = kFloatTag, .rate_hz = 22050, .bits = 64};
const WavShape kFloat32Stereo{.tag = kFloatTag, .channels = 2, .rate_hz = 22050, .bits = 32};

// Samples beyond full scale are clipped to it; samples that are no number are silence.
INSTANTIATE_TEST_SUITE_P(
    Samples, FloatSampleTest,
    ::testing::Values(
        SampleCase{"FullScale", kFloat32, {1.0, -1.0, 0.5, -0.5}, {0xFF, 0x00, 0xC0, 0x40}},
        SampleCase{"BeyondFullScale", kFloat32, {1.5, -1.5, 2.0, -2.0}, {0xFF, 0x00, 0xFF, 0x00}},
        SampleCase{"FarBeyondFullScale", kFloat32, {1e20, -1e20}, {0xFF, 0x00}},
        SampleCase{"LargestFloats", kFloat32, {3e38, -3e38}, {0xFF, 0x00}},
        SampleCase{
            "BeyondAnyFloat", kFloat64, {1e300, -1e300, 1e20, -1e20}, {0xFF, 0x00, 0xFF, 0x00}},
        // The mean of two such channels is full scale too, not the sum's overflow.
        SampleCase{"LargestFloatsInBothChannels",
                   kFloat32Stereo,
                   {3e38, 3e38, -3e38, -3e38, 3e38, -3e38, 1e20, 0.0},
                   {0xFF, 0x00, 0x80, 0xC0}},
        SampleCase{"NotFinite32",
                   kFloat32,
                   {kInfinity, -kInfinity, kNotANumber, 0.5},
                   {0x80, 0x80, 0x80, 0xC0}},
        SampleCase{"NotFinite64",
                   kFloat64,
                   {kInfinity, -kInfinity, kNotANumber, -0.5},
                   {0x80, 0x80, 0x80, 0x40}},
        SampleCase{"NotFiniteInOneChannel",
                   kFloat32Stereo,
                   {kNotANumber, 1.0, kInfinity, -1.0},
                   {0xC0, 0x40}}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return info.param.name; });

// Resampled, the largest floats give full scale, each sign its own, and nothing wraps round
// to the other end.
TEST(FloatSampleResamplingTest, LargestFloatsGiveFullScale) {
  const WavShape shape{.tag = kFloatTag, .rate_hz = 44100, .bits = 32};
  constexpr std::size_t kHalf = 4410;  // 0.1 s of each sign
  std::vector<double> samples(kHalf, 3e38);
  samples.insert(samples.end(), kHalf, -3e38);
  const Bytes clip = Convert(WavFileOf(shape, samples)).clip.samples;
  ASSERT_NEAR(static_cast<double>(clip.size()), clip_tool::kClipRateHz * 0.2, 2.0);
  // Away from the ends and the change of sign, where the resampler's kernel reaches across.
  const std::size_t edge = clip_tool::kClipRateHz / 100;
  const std::size_t middle = clip.size() / 2;
  for (std::size_t n = edge; n + edge < middle; ++n)
    ASSERT_EQ(clip[n], 0xFF) << "at " << n;
  for (std::size_t n = middle + edge; n + edge < clip.size(); ++n)
    ASSERT_EQ(clip[n], 0x00) << "at " << n;
  EXPECT_EQ(std::count(clip.begin(), clip.begin() + static_cast<long>(middle), 0x00), 0)
      << "a full positive level became full negative";
}

struct RefusalCase {
  const char* name;
  Bytes file;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class WavRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WavRefusalTest, SaysWhy) {
  auto in = StreamOf(GetParam().file);
  std::string error;
  EXPECT_FALSE(clip_tool::SoundReader::Open(in, &error));
  EXPECT_EQ(error, GetParam().reason);
}

// The default of 8 zero bytes is four frames of 16-bit mono, so a file is refused for its format
// and not for having no samples. The NoFrames case passes a single byte instead, less than one
// frame.
Bytes WithFormat(const WavShape& shape, const Bytes& samples = Bytes(8, 0)) {
  return RiffFile({Chunk("fmt ", FormatBody(shape)), Chunk("data", samples)});
}

// The format chunk of `shape` with one 16-bit field replaced.
Bytes WithField(const WavShape& shape, std::size_t at, std::uint16_t value) {
  // `at` counts from the start of the chunk's body: 2 is the channel count, 12 the bytes per
  // frame, 14 the bits, 24 the start of the extensible subformat GUID. The value goes in low byte
  // first, and the other fields keep their old values, so they may now contradict it. The body
  // must reach to `at` + 2; offsets 24 and 30 need an extensible shape.
  Bytes body = FormatBody(shape);
  body[at] = static_cast<std::uint8_t>(value);
  body[at + 1] = static_cast<std::uint8_t>(value >> 8);
  return RiffFile({Chunk("fmt ", body), Chunk("data", Bytes(8, 0))});
}

// Copies exactly four characters, without the terminator, so `tag` must have that many. Offset 0
// is the container's name, offset 8 the form type, "WAVE" in a WAV file.
Bytes WithTag(Bytes file, const char* tag, std::size_t at = 0) {
  std::copy(tag, tag + 4, file.begin() + static_cast<long>(at));
  return file;
}

// Cuts a chunk's body before Chunk wraps it, so the chunk's stated length agrees with what is
// there. At 18 bytes an extensible format keeps its common fields and the extension's size, but
// not the extension.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A format that is readable as it stands, so each case built on it is wrong in the one thing it
// changes.
const WavShape kMono16{.rate_hz = 44100, .bits = 16};

// What libsndfile cannot read is refused in a sentence that gives its reason; a file it reads
// that holds no sound, or at a rate the resampler does not take, is refused too.
constexpr const char* kNoSoundFile =
    "it is not a sound file of a format libsndfile reads (such as WAV, AIFF, FLAC, Ogg Vorbis, "
    "Opus or MP3)";
constexpr const char* kNoDataChunk =
    "libsndfile cannot read it (Error in WAV file. No 'data' chunk marker)";
constexpr const char* kMalformedFormat =
    "libsndfile cannot read it (Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk)";
constexpr const char* kUnimplemented =
    "libsndfile cannot read it (File contains data in an unimplemented format)";

INSTANTIATE_TEST_SUITE_P(
    Files, WavRefusalTest,
    ::testing::Values(
        RefusalCase{"Empty", {}, kNoSoundFile},
        RefusalCase{"Text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, kNoSoundFile},
        RefusalCase{"RiffButNotWave", WithTag(WithFormat(kMono16), "AVI ", 8), kNoSoundFile},
        RefusalCase{"BigEndianTagOnLittleEndianFields", WithTag(WithFormat(kMono16), "RIFX"),
                    kMalformedFormat},
        RefusalCase{"NoFormat", RiffFile({Chunk("data", Bytes(8, 0))}), kNoDataChunk},
        RefusalCase{"NoChunks", RiffFile({}), kNoDataChunk},
        RefusalCase{"NoData", RiffFile({Chunk("fmt ", FormatBody(kMono16))}), kNoDataChunk},
        RefusalCase{"NoFrames", WithFormat(kMono16, Bytes(1, 0)), "it holds no samples"},
        RefusalCase{"AdpcmWithoutItsCoefficients",
                    WithFormat({.tag = 2, .rate_hz = 44100, .bits = 4}), kMalformedFormat},
        RefusalCase{"ExtensibleOfAnotherKind",
                    WithField({.rate_hz = 44100, .bits = 16, .extensible = true}, 24, 0x55),
                    kUnimplemented},
        RefusalCase{"ExtensibleUnknownGuid",
                    WithField({.rate_hz = 44100, .bits = 16, .extensible = true}, 30, 0x1234),
                    kUnimplemented},
        RefusalCase{"ExtensibleTooShort",
                    RiffFile({Chunk("fmt ", Cut(FormatBody({.extensible = true}), 18)),
                              Chunk("data", Bytes(8, 0))}),
                    kUnimplemented},
        RefusalCase{"FormatTooShort",
                    RiffFile({Chunk("fmt ", Bytes(12, 1)), Chunk("data", Bytes(8, 0))}),
                    "libsndfile cannot read it (Error in WAV/W64/RF64 file. Short 'fmt ' chunk)"},
        RefusalCase{"NoChannels", WithField(kMono16, 2, 0),
                    "libsndfile cannot read it (Channel count is zero)"},
        RefusalCase{"RateZero", WithFormat({.rate_hz = 0, .bits = 16}),
                    "libsndfile cannot read it (Internal error : SF_INFO struct incomplete)"},
        RefusalCase{"RateTooLow", WithFormat({.rate_hz = 500, .bits = 16}),
                    "its sample rate of 500 Hz is outside 1000 to 1000000 Hz"},
        RefusalCase{"RateTooHigh", WithFormat({.rate_hz = 5'000'000, .bits = 16}),
                    "its sample rate of 5000000 Hz is outside 1000 to 1000000 Hz"},
        RefusalCase{"ZeroBits", WithField(kMono16, 14, 0), kUnimplemented},
        RefusalCase{"Float16", WithFormat({.tag = kFloatTag, .rate_hz = 44100, .bits = 16}),
                    "libsndfile cannot read it (Unspecified internal error)"},
        RefusalCase{"Pcm40Bit", WithFormat({.rate_hz = 44100, .bits = 40}), kUnimplemented}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
