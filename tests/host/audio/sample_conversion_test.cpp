/*
 * Checks the path from the card's unsigned 8-bit samples to the device's signed 16-bit ones,
 * through SampleConverter and the Resampler on its own. A sound goes in piece by piece and is
 * ended by a flush, which brings out what the filter still held back; several tests compare such a
 * run with a reference run on a second object. Others take input back, look at a provisional tail
 * or start a new sound, and check that nothing of the old sound remains. Generated tones and a
 * synthesised key clip serve as input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "host/audio/resampler.h"
#include "host/audio/sample_converter.h"
#include "support/audio_analysis.h"
#include "tools/clip_synthesis.h"

namespace {

// What the card plays of a clip file: its samples behind the leading 0x00 byte.
std::vector<std::uint8_t> PlayedKeyClip() {
  std::vector<std::uint8_t> played = {0x00};
  const auto clip = tools::SynthesiseKeyClip();
  played.insert(played.end(), clip.begin(), clip.end());
  return played;
}

// Runs one whole sound through the converter in pieces of the given size, which must not be zero
// or the loop would never advance. End adds the outputs still owed, so leaving it out would cut
// the sound short when resampling.
std::vector<std::int16_t> Convert(host::SampleConverter& converter,
                                  const std::vector<std::uint8_t>& samples, std::uint32_t rate_hz,
                                  std::size_t piece) {
  std::vector<std::int16_t> out;
  converter.Begin(rate_hz);
  for (std::size_t i = 0; i < samples.size(); i += piece) {
    // The last piece may be shorter: 5 samples in pieces of 2 go in as 2, 2 and 1.
    converter.Convert(samples.data() + i, std::min(piece, samples.size() - i), &out);
  }
  converter.End(&out);
  return out;
}

// Scales 16-bit samples to the range from -1 to just under 1, for comparison with the levels of
// the 8-bit reference.
std::vector<double> Levels16(const std::vector<std::int16_t>& s) {
  std::vector<double> out;
  out.reserve(s.size());
  for (std::int16_t v : s)
    out.push_back(v / 32768.0);
  return out;
}

TEST(SampleConverterTest, EqualRatesPassTheSamplesThroughExactly) {
  host::SampleConverter converter(22222);
  const std::vector<std::uint8_t> in = {0x00, 0x7F, 0x80, 0x81, 0xFF};
  // Each value is (sample - 128) * 256: 0x00 gives -32768, 0x80 gives 0, and 0xFF gives 127 * 256
  // = 32512, so full scale is not quite reached on the positive side.
  EXPECT_EQ(Convert(converter, in, 22222, 2),
            (std::vector<std::int16_t>{-32768, -256, 0, 256, 32512}));
}

struct GainCase {
  const char* name;
  std::uint32_t device_rate_hz;
  float gain;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const GainCase& c, std::ostream* out) {
  *out << c.name;
}

class ConverterGainTest : public ::testing::TestWithParam<GainCase> {};

// The volume scales every level the device gets, at the card's rate and after resampling:
// the sound at full level times the gain, to the nearest step.
TEST_P(ConverterGainTest, ScalesEveryLevel) {
  const GainCase& c = GetParam();
  const auto played = PlayedKeyClip();
  host::SampleConverter full(c.device_rate_hz);
  host::SampleConverter scaled(c.device_rate_hz, c.gain);
  // 44 samples at 22222 Hz are about 2 ms of sound, so the clip crosses many piece borders.
  const auto reference = Convert(full, played, 22222, 44);
  const auto out = Convert(scaled, played, 22222, 44);
  ASSERT_EQ(out.size(), reference.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // One step of tolerance, because the reference was already rounded to whole steps before the
    // gain is applied to it here.
    ASSERT_NEAR(out[i], reference[i] * c.gain, 1.0) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, ConverterGainTest,
                         ::testing::Values(GainCase{"HalfAtTheCardsRate", 22222, 0.5f},
                                           GainCase{"QuarterAtTheCardsRate", 22222, 0.25f},
                                           GainCase{"SilentAtTheCardsRate", 22222, 0.0f},
                                           GainCase{"HalfResampled", 48000, 0.5f},
                                           GainCase{"TenthResampled", 44100, 0.1f},
                                           GainCase{"SilentResampled", 44100, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleConverterTest, HalfVolumeHalvesTheCardsLevelsExactly) {
  host::SampleConverter converter(22222, 0.5f);
  const std::vector<std::uint8_t> in = {0x00, 0x7F, 0x80, 0x81, 0xFF};
  // The full-level values halved: 0x00 gives -16384 and 0xFF gives 32512 / 2 = 16256. All halves
  // are whole numbers, so no rounding blurs the comparison.
  EXPECT_EQ(Convert(converter, in, 22222, 2),
            (std::vector<std::int16_t>{-16384, -128, 0, 128, 16256}));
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
  // Device frames per card sample, about 2.16 at 48000 Hz.
  const double step = device_rate / 22222.0;
  // The length must match to within one frame, which fails if the held-back end is lost or the
  // filter's delay is left in as extra frames.
  EXPECT_NEAR(static_cast<double>(out.size()), played.size() * step, 1.0);

  const auto reference = testing_support::Levels(played);
  const auto recording = Levels16(out);
  const auto aligned = testing_support::Align(reference, recording, step, -2.0, 2.0);
  EXPECT_GE(aligned.correlation, 0.999);
  // Dividing by step turns device frames into card samples, so the output may be shifted by at
  // most a fiftieth of a card sample.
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
  // Pieces of 7 do not divide 3000 evenly: after 428 full pieces, a last one of 4 remains.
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
  // Drops the loud sound's output but keeps the resampler, so any level found below can only come
  // from state that survived the flush.
  out.clear();
  const std::vector<float> quiet(500, 0.0f);
  r.Push(quiet.data(), quiet.size(), &out);
  r.Flush(&out);
  for (float v : out)
    ASSERT_EQ(v, 0.0f) << "the last sound leaked into the next";
}

// A sine of amplitude 10000 that starts at zero phase, so two calls give the same samples as far
// as the shorter one goes.
std::vector<float> Tone(std::size_t count) {
  std::vector<float> in(count);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * 10000.0);
  }
  return in;
}

// Taking back the end of the input ends the sound where the input now ends: the outputs
// kept and added are those of the shorter input, and those already given beyond it are
// counted for the caller to drop. The outputs just before the cut may have heard the
// taken-back input.
struct RetractCase {
  const char* name;
  std::size_t retracted;
  bool drops;  // outputs were given beyond the new end
};

class ResamplerRetractTest : public ::testing::TestWithParam<RetractCase> {};

TEST_P(ResamplerRetractTest, EndsTheSoundAtTheCut) {
  const auto in = Tone(3000);
  // Becomes 0 in the "Everything" case, where the reference is a flush after no input.
  const std::size_t kept = in.size() - GetParam().retracted;
  host::Resampler shorter(22222, 48000);
  std::vector<float> expected;
  shorter.Push(in.data(), kept, &expected);
  shorter.Flush(&expected);

  host::Resampler r(22222, 48000);
  std::vector<float> out;
  r.Push(in.data(), in.size(), &out);
  // Retract may append outputs that finish the shortened sound, and returns how many the caller
  // must remove from the end of out.
  const std::size_t dropped = r.Retract(GetParam().retracted, &out);
  EXPECT_EQ(dropped > 0, GetParam().drops);
  ASSERT_GE(out.size(), dropped);
  out.resize(out.size() - dropped);
  ASSERT_EQ(out.size(), expected.size());
  // Away from the cut nothing differs.
  const std::size_t untouched = expected.size() > 100 ? expected.size() - 100 : 0;
  EXPECT_TRUE(
      std::equal(out.begin(), out.begin() + static_cast<long>(untouched), expected.begin()));

  // It starts over, as after a flush.
  out.clear();
  const std::vector<float> quiet(500, 0.0f);
  r.Push(quiet.data(), quiet.size(), &out);
  r.Flush(&out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

// Five samples are few enough that no output beyond the new end has been given yet, so nothing is
// dropped. Taking back 1000 reaches over about 2160 outputs, most of which had already been handed
// out.
INSTANTIATE_TEST_SUITE_P(Cuts, ResamplerRetractTest,
                         ::testing::Values(RetractCase{"WithinTheHeldBackInput", 5, false},
                                           RetractCase{"FarBack", 1000, true},
                                           RetractCase{"Everything", 3000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tail handed over in the middle of a stream is what a flush would give there, and
// leaves the stream as it was.
TEST(ResamplerTest, TailIsWhatAFlushWouldGiveAndTheInputGoesOn) {
  const auto in = Tone(3000);
  host::Resampler whole(22222, 48000);
  std::vector<float> expected;
  whole.Push(in.data(), in.size(), &expected);
  whole.Flush(&expected);
  host::Resampler cut(22222, 48000);
  std::vector<float> cut_off;
  cut.Push(in.data(), 2000, &cut_off);
  cut.Flush(&cut_off);

  host::Resampler r(22222, 48000);
  std::vector<float> out;
  r.Push(in.data(), 2000, &out);
  std::vector<float> tail;
  // Written to a vector of its own: these outputs are provisional, and the real ones for the same
  // stretch come with the next Push.
  r.Tail(&tail);
  std::vector<float> with_tail = out;
  with_tail.insert(with_tail.end(), tail.begin(), tail.end());
  EXPECT_EQ(with_tail, cut_off);
  // If Tail had changed the filter's state, the stream continued here would differ from the one
  // pushed in a single block.
  r.Push(in.data() + 2000, 1000, &out);
  r.Flush(&out);
  EXPECT_EQ(out, expected);
}

TEST(SampleConverterTest, BeginForgetsTheSoundBefore) {
  host::SampleConverter converter(48000);
  std::vector<std::int16_t> out;
  converter.Begin(22222);
  const std::vector<std::uint8_t> loud(300, 0xF0);
  converter.Convert(loud.data(), loud.size(), &out);
  // The loud sound was never ended, so the converter may still hold some of its input when the
  // second Begin comes.
  out.clear();
  converter.Begin(22222);
  // 0x80 is the middle of the unsigned range and converts to 0, so any other output is a remnant
  // of the loud sound.
  const std::vector<std::uint8_t> quiet(300, 0x80);
  converter.Convert(quiet.data(), quiet.size(), &out);
  converter.End(&out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(SampleConverterTest, EqualRatesTakeBackJustTheSamples) {
  host::SampleConverter converter(22222);
  converter.Begin(22222);
  std::vector<std::int16_t> out;
  const std::vector<std::uint8_t> in = {0x80, 0x90, 0xA0};
  converter.Convert(in.data(), in.size(), &out);
  // Without resampling one sample is one frame, so two samples back means two frames to drop. The
  // caller does the dropping, which is why out still holds three.
  EXPECT_EQ(converter.Retract(2, &out), 2u);
  EXPECT_EQ(out.size(), 3u) << "nothing added";
}

// A tone high in the pass band keeps its level; one above the new Nyquist
// frequency is removed instead of folding back as a false tone.
TEST(ResamplerTest, PassesTheBandAndStopsWhatCannotBeRepresented) {
  // Sends a sine of amplitude 1 through a resampler and returns the amplitude that comes out.
  auto level_after = [](double freq_hz, std::uint32_t in_rate, std::uint32_t out_rate) {
    std::vector<float> in(8000);
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<float>(
          std::sin(2 * std::numbers::pi * freq_hz * static_cast<double>(i) / in_rate));
    }
    host::Resampler r(in_rate, out_rate);
    std::vector<float> out;
    r.Push(in.data(), in.size(), &out);
    double sum = 0;
    std::size_t n = 0;
    // Only the middle half is measured, which keeps the filter's settling at the start out of the
    // result.
    for (std::size_t i = out.size() / 4; i < out.size() * 3 / 4; ++i, ++n)
      sum += out[i] * out[i];
    // The mean square of a sine is half its squared amplitude, so an unchanged tone gives sqrt(2 *
    // 0.5) = 1.
    return std::sqrt(2 * sum / static_cast<double>(n));
  };
  EXPECT_NEAR(level_after(8000, 22222, 48000), 1.0, 0.01);
  EXPECT_NEAR(level_after(6000, 48000, 16000), 1.0, 0.01);
  // 12000 Hz lies above 8000 Hz, half the output rate, and would otherwise fold back to 16000 -
  // 12000 = 4000 Hz.
  EXPECT_LT(level_after(12000, 48000, 16000), 0.01);
}

}  // namespace
