#include "tools/clip_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "support/audio_analysis.h"

namespace {

struct ClipCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> synthesise;
  double max_seconds;
};

class ClipTest : public ::testing::TestWithParam<ClipCase> {
 protected:
  std::vector<std::uint8_t> Samples() const { return GetParam().synthesise(); }
};

double Rms(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i)
    sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The level of one frequency in a stretch of the signal (a single DFT bin).
double ToneLevel(const std::vector<double>& x, std::size_t from, std::size_t to, double freq_hz) {
  double re = 0, im = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * freq_hz * static_cast<double>(i) / tools::kClipRateHz;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return std::hypot(re, im) / static_cast<double>(to - from);
}

std::size_t At(double seconds) {
  return static_cast<std::size_t>(seconds * tools::kClipRateHz);
}

TEST_P(ClipTest, FileIsACanonicalWavThatPlaysWithinItsTime) {
  const auto samples = Samples();
  const auto file = tools::WavFile(samples);
  const auto wav = testing_support::ParseCanonicalWav(file);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->rate_hz, 22050u);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->bits, 8);
  EXPECT_EQ(wav->data, samples);
  // The whole file from byte 43 on is played: no pad byte may follow the samples.
  EXPECT_EQ(file.size(), 44 + samples.size());
  EXPECT_EQ(file[43], 0x00);
  EXPECT_LE(samples.size() / 22050.0, GetParam().max_seconds);
  EXPECT_LE((samples.size() + 1) / 22222.0, GetParam().max_seconds) << "as the card plays it";
}

TEST_P(ClipTest, SameBytesEveryTime) {
  EXPECT_EQ(Samples(), Samples());
}

// The leading 0x00 byte sounds as the front of the strike: the clip goes on deep in the
// negative half, and ends on silence.
TEST_P(ClipTest, StartsWithTheStrikeAndEndsInSilence) {
  const auto x = testing_support::Levels(Samples());
  EXPECT_LT(x[0], -0.4);
  EXPECT_EQ(Samples().back(), 0x80);
  EXPECT_LT(Rms(x, x.size() - At(0.003), x.size()), 0.01);
}

// Nearly nothing near the card's Nyquist frequency, where resamplers on the way to the
// speaker differ.
TEST_P(ClipTest, EnergyStaysBelowTheTopOfTheBand) {
  const auto x = testing_support::Levels(Samples());
  double total = 0, top = 0;
  for (double f = 100; f < 11000; f += 100) {
    double level = 0;
    for (std::size_t from = 1; from + 512 <= x.size(); from += 512) {
      level += std::pow(ToneLevel(x, from, from + 512, f), 2);
    }
    total += level;
    if (f >= 9500)
      top += level;
  }
  EXPECT_LT(top / total, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipTest,
                         ::testing::Values(ClipCase{"Key", tools::SynthesiseKeyClip, 0.050},
                                           ClipCase{"Return", tools::SynthesiseReturnClip, 0.350}),
                         [](const auto& info) { return std::string(info.param.name); });

// A type bar's click: loud at once, mostly gone within a few milliseconds, over by the
// escapement's tick.
TEST(KeyClipTest, IsASharpClickWithAShortBody) {
  const auto x = testing_support::Levels(tools::SynthesiseKeyClip());
  const double attack = Rms(x, 0, At(0.003));
  EXPECT_GT(attack, 0.15);
  EXPECT_LT(Rms(x, At(0.010), At(0.015)), attack / 4);
  EXPECT_LT(Rms(x, At(0.030), At(0.040)), attack / 20);
}

// The margin bell rings as a clear tone over its first tenth of a second, the carriage
// runs, and it knocks against the stop before the end.
TEST(ReturnClipTest, RingsThenRunsThenStops) {
  const auto x = testing_support::Levels(tools::SynthesiseReturnClip());
  const double bell = ToneLevel(x, At(0.005), At(0.105), 1760);
  EXPECT_GT(bell, 5 * ToneLevel(x, At(0.005), At(0.105), 1300));
  EXPECT_GT(bell, 5 * ToneLevel(x, At(0.005), At(0.105), 2300));
  // The run: busy all along, not a steady tone.
  for (double t = 0.09; t < 0.25; t += 0.04) {
    EXPECT_GT(Rms(x, At(t), At(t + 0.02)), 0.02) << t;
  }
  const double before_stop = Rms(x, At(0.255), At(0.265));
  const double stop = Rms(x, At(0.268), At(0.280));
  EXPECT_GT(stop, 1.5 * before_stop);
}

}  // namespace
