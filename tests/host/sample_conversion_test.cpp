/*
 * Checks the way from the card's unsigned 8-bit samples to signed 16-bit output at the device's
 * rate, and the resampler by itself. Convert drives a SampleConverter through Begin, Convert and
 * End in small pieces, as a stream would arrive. The results are compared with exact values where
 * the rates are equal, and by length, correlation and alignment where they differ. The resampler
 * tests then cover splitting into pieces, a fresh start after Flush and the frequency limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "../../tools/clip_synthesis.h"
#include "host/resampler.h"
#include "host/sample_converter.h"
#include "support/audio_analysis.h"

namespace {

// What the card plays of a clip file: its samples behind the leading 0x00 byte.
std::vector<std::uint8_t> PlayedKeyClip() {
  std::vector<std::uint8_t> played = {0x00};
  const auto clip = tools::SynthesiseKeyClip();
  played.insert(played.end(), clip.begin(), clip.end());
  return played;
}

std::vector<std::int16_t> Convert(host::SampleConverter& converter,
                                  const std::vector<std::uint8_t>& samples, std::uint32_t rate_hz,
                                  std::size_t piece) {
  std::vector<std::int16_t> out;
  converter.Begin(rate_hz);
  for (std::size_t i = 0; i < samples.size(); i += piece) {
    converter.Convert(samples.data() + i, std::min(piece, samples.size() - i), &out);
  }
  // End may still add samples to the output, so the size and the tail are complete only after it.
  converter.End(&out);
  return out;
}

std::vector<double> Levels16(const std::vector<std::int16_t>& s) {
  std::vector<double> out;
  for (std::int16_t v : s)
    out.push_back(v / 32768.0);
  return out;
}

TEST(SampleConverterTest, EqualRatesPassTheSamplesThroughExactly) {
  host::SampleConverter converter(22222);
  // Each value becomes (v - 128) * 256: 0x00 gives -32768, 0x80 gives 0 and 0xFF gives 127 * 256 =
  // 32512. The piece size of 2 leaves a last piece of one sample.
  const std::vector<std::uint8_t> in = {0x00, 0x7F, 0x80, 0x81, 0xFF};
  EXPECT_EQ(Convert(converter, in, 22222, 2),
            (std::vector<std::int16_t>{-32768, -256, 0, 256, 32512}));
}

struct RateCase {
  std::uint32_t device_rate_hz;
};

class ResampledClipTest : public ::testing::TestWithParam<RateCase> {};

// The clip at the device's rate, read back at the card's rate, is the clip: nothing lost at
// either end, no shape changed.
TEST_P(ResampledClipTest, ClipSurvivesTheDeviceRate) {
  const std::uint32_t device_rate = GetParam().device_rate_hz;
  const auto played = PlayedKeyClip();
  host::SampleConverter converter(device_rate);
  const auto out = Convert(converter, played, 22222, 44);
  const double step = device_rate / 22222.0;
  // At 48000 Hz step is about 2.16, so 1000 samples in should give about 2160 out, with one sample
  // allowed for rounding.
  EXPECT_NEAR(static_cast<double>(out.size()), played.size() * step, 1.0);

  const auto reference = testing_support::Levels(played);
  const auto recording = Levels16(out);
  const auto aligned = testing_support::Align(reference, recording, step, -2.0, 2.0);
  EXPECT_GE(aligned.correlation, 0.999);
  // Dividing by step turns device samples into card samples, so the shift allowed is a fiftieth of
  // one input sample.
  EXPECT_NEAR(aligned.start / step, 0.0, 0.02) << "the output must line up with the input";
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, ResampledClipTest,
                         ::testing::Values(RateCase{32000}, RateCase{44100}, RateCase{48000},
                                           RateCase{96000}));

TEST(ResamplerTest, PiecesGiveTheSameOutputAsOneBlock) {
  std::vector<float> in(3000);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * 10000.0);
  }
  host::Resampler whole(22222, 48000);
  std::vector<float> a;
  whole.Push(in.data(), in.size(), &a);
  whole.Flush(&a);
  host::Resampler pieces(22222, 48000);
  std::vector<float> b;
  // Seven does not divide 3000, so the last piece has only four samples, and the loop covers an
  // uneven end as well.
  for (std::size_t i = 0; i < in.size(); i += 7) {
    pieces.Push(in.data() + i, std::min<std::size_t>(7, in.size() - i), &b);
  }
  pieces.Flush(&b);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_FLOAT_EQ(a[i], b[i]) << i;
}

TEST(ResamplerTest, FlushStartsAFreshSound) {
  host::Resampler r(22222, 44100);
  const std::vector<float> loud(500, 20000.0f);
  std::vector<float> out;
  r.Push(loud.data(), loud.size(), &out);
  r.Flush(&out);
  out.clear();
  const std::vector<float> quiet(500, 0.0f);
  r.Push(quiet.data(), quiet.size(), &out);
  r.Flush(&out);
  // The comparison is exact because silence gives exact zeros, while any loud sample still held
  // would leave a trace.
  for (float v : out)
    ASSERT_EQ(v, 0.0f) << "the last sound leaked into the next";
}

// A tone high in the pass band keeps its level; one above the new Nyquist
// frequency is removed instead of folding back as a false tone.
TEST(ResamplerTest, PassesTheBandAndStopsWhatCannotBeRepresented) {
  auto level_after = [](double freq_hz, std::uint32_t in_rate, std::uint32_t out_rate) {
    std::vector<float> in(8000);
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<float>(std::sin(2 * std::numbers::pi * freq_hz * i / in_rate));
    }
    host::Resampler r(in_rate, out_rate);
    std::vector<float> out;
    r.Push(in.data(), in.size(), &out);
    double sum = 0;
    std::size_t n = 0;
    // Only the middle half is measured, away from the edges where the filter has not settled. A
    // sine of amplitude 1 has a mean square of one half, so the factor 2 below brings the result
    // back to 1.
    for (std::size_t i = out.size() / 4; i < out.size() * 3 / 4; ++i, ++n)
      sum += out[i] * out[i];
    return std::sqrt(2 * sum / static_cast<double>(n));
  };
  EXPECT_NEAR(level_after(8000, 22222, 48000), 1.0, 0.01);
  EXPECT_NEAR(level_after(6000, 48000, 16000), 1.0, 0.01);
  // A rate of 16000 Hz carries nothing above 8000 Hz, and 12000 Hz would fold back to 4000 Hz.
  EXPECT_LT(level_after(12000, 48000, 16000), 0.01);
}

}  // namespace
