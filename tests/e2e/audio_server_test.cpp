// The real program's cues through SDL2 to a real sound server: each clip must arrive whole
// and unchanged, after its key, with nothing added around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cue_check.h"
#include "e2e/cue_run.h"
#include "e2e/program_options.h"
#include "e2e/sound_server.h"
#include "support/audio_analysis.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

constexpr int kRecordRateHz = PulseServer::kRateHz;  // no resampling when recorded
constexpr double kSilence = kSilentLevel;

std::vector<double> PlayedClip(const std::string& name) {
  return testing_support::PlayedClip(std::string(SCRIBOMATA_BUILD_DIR) + "/" + name);
}

double Peak(const std::vector<double>& x, std::size_t from, std::size_t to) {
  return PeakLevel(x, from, to);
}

struct Cue {
  const char* key;   // what is typed
  const char* clip;  // the clip it sounds
  std::chrono::milliseconds pause_before;
};

class AudioServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseServer::Installed()) {
      GTEST_SKIP() << "pulseaudio, pactl or parec is not installed";
    }
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
  }

  TempDirectory dir_;
  PulseServer server_{dir_.path() / "pulse"};
};

TEST_F(AudioServerTest, CuesArriveWholeAndFaithfulAfterTheirKeys) {
  MonitorRecorder recorder(server_, kRecordRateHz);
  ASSERT_TRUE(recorder.running());
  ASSERT_TRUE(recorder.WaitForData(std::chrono::seconds(5))) << "no samples from the monitor";

  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({}, server_.ClientEnvironment(), dir_.path().string())))
      << session.error();
  ASSERT_TRUE(session.WaitForText(2, "Text color from 1 to 15")) << session.ScreenText();
  session.Send("7");
  ASSERT_TRUE(session.WaitForText(3, "Color 7.")) << session.ScreenText();
  // The device opens in the background at start-up; give it the moment a user would.
  session.Pump(std::chrono::milliseconds(300));

  // The first key is printed and sounds the key clip; Enter sounds the carriage return;
  // the last key comes after a long silence, when the device has long been idle.
  const std::vector<Cue> cues = {
      {"k", "101.wav", std::chrono::milliseconds(0)},
      {"\r", "102.wav", std::chrono::milliseconds(400)},
      {"j", "101.wav", std::chrono::milliseconds(600)},
      {"l", "101.wav", std::chrono::milliseconds(2500)},
  };
  std::vector<SteadyTime> sent;
  for (const Cue& cue : cues) {
    session.Pump(cue.pause_before);
    sent.push_back(std::chrono::steady_clock::now());
    const std::size_t before = session.output().size();
    session.Send(cue.key);
    ASSERT_TRUE(session.WaitFor([&] { return session.output().size() > before; }));
  }
  session.Pump(std::chrono::milliseconds(600));
  session.Send(keys::kEsc);  // save; the viewer
  ASSERT_TRUE(session.WaitForText(2, "Press R to reset")) << session.ScreenText();
  session.Send(keys::kEsc);
  EXPECT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();
  recorder.Stop();

  const auto recording = recorder.Levels();
  const double step = kRecordRateHz / kCardRateHz;
  std::size_t previous_end = 0;
  for (std::size_t n = 0; n < cues.size(); ++n) {
    SCOPED_TRACE(std::string("cue ") + std::to_string(n + 1) + " (" + cues[n].clip + ")");
    const auto clip = PlayedClip(cues[n].clip);
    ASSERT_FALSE(clip.empty());
    // The arrival times of the recording are only as good as the recorder's scheduling, so
    // the cue is looked for after its key and after the cue before it.
    const std::size_t from = std::max(recorder.IndexAt(sent[n]), previous_end);
    std::size_t onset = from;
    while (onset < recording.size() && std::abs(recording[onset]) < kOnsetLevel) {
      ++onset;
    }
    ASSERT_LT(onset, recording.size()) << "the cue was not heard";

    const auto where = Align(clip, recording, step, static_cast<double>(onset) - 8.0,
                             static_cast<double>(onset) + 4.0);
    EXPECT_GE(where.correlation, 0.999);
    // Whole: the recording holds every sample of the clip at its level.
    const auto heard = ReadAt(recording, where.start, step, clip.size());
    double gain = 0, energy = 0;
    for (std::size_t i = 0; i < clip.size(); ++i) {
      gain += heard[i] * clip[i];
      energy += clip[i] * clip[i];
    }
    EXPECT_NEAR(gain / energy, 1.0, 0.02);
    // The clip's last sounding stretch on its own, where a cut end would show.
    std::size_t last = clip.size();
    while (last > 200 && clip[last - 1] == 0.0)
      --last;
    const double tail_start = where.start + step * static_cast<double>(last - 200);
    EXPECT_GE(Correlation(std::vector<double>(clip.begin() + static_cast<long>(last) - 200,
                                              clip.begin() + static_cast<long>(last)),
                          ReadAt(recording, tail_start, step, 200)),
              0.99)
        << "the end of the clip is missing or changed";
    // Nothing added: silence before the first sample and after the last.
    const auto start = static_cast<std::size_t>(where.start);
    const auto end =
        static_cast<std::size_t>(where.start + step * static_cast<double>(clip.size()));
    const std::size_t ms = kRecordRateHz / 1000;
    EXPECT_LT(Peak(recording, from, start - ms), kSilence) << "a sound before the clip";
    EXPECT_LT(Peak(recording, end + ms, end + 30 * ms), kSilence) << "a click after the clip";
    previous_end = end;

    const auto delay =
        std::chrono::duration<double, std::milli>(recorder.ArrivalOf(onset) - sent[n]);
    RecordProperty("cue" + std::to_string(n + 1) + "_delay_ms", std::to_string(delay.count()));
    EXPECT_GT(delay.count(), 0.0);
  }
}

struct VolumeCase {
  const char* name;
  int volume;
};

void PrintTo(const VolumeCase& c, std::ostream* out) {
  *out << c.name;
}

class AudioServerVolumeTest : public AudioServerTest,
                              public ::testing::WithParamInterface<VolumeCase> {};

// The key clip at the sound server has the volume's share of the card's level, in the same
// shape; at 0 nothing comes at all.
TEST_P(AudioServerVolumeTest, CueArrivesAtTheVolumesLevel) {
  const VolumeCase& c = GetParam();
  MonitorRecorder recorder(server_, kRecordRateHz);
  ASSERT_TRUE(recorder.running());
  ASSERT_TRUE(recorder.WaitForData(std::chrono::seconds(5))) << "no samples from the monitor";

  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--volume=" + std::to_string(c.volume)},
                                           server_.ClientEnvironment(), dir_.path().string())))
      << session.error();
  ASSERT_TRUE(session.WaitForText(2, "Text color from 1 to 15")) << session.ScreenText();
  session.Send("7");
  ASSERT_TRUE(session.WaitForText(3, "Color 7.")) << session.ScreenText();
  session.Pump(std::chrono::milliseconds(300));
  const SteadyTime sent = std::chrono::steady_clock::now();
  session.Send("k");
  session.Pump(std::chrono::milliseconds(400));
  session.Send(keys::kEsc);
  ASSERT_TRUE(session.WaitForText(2, "Press R to reset")) << session.ScreenText();
  session.Send(keys::kEsc);
  EXPECT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();
  recorder.Stop();

  const auto recording = recorder.Levels();
  const double gain = c.volume / 100.0;
  const std::size_t from = recorder.IndexAt(sent);
  if (c.volume == 0) {
    EXPECT_LT(Peak(recording, 0, recording.size()), kSilence) << "a sound at volume 0";
    return;
  }
  const auto clip = PlayedClip("101.wav");
  ASSERT_FALSE(clip.empty());
  std::size_t onset = from;
  while (onset < recording.size() && std::abs(recording[onset]) < kOnsetLevel * gain)
    ++onset;
  ASSERT_LT(onset, recording.size()) << "the cue was not heard";
  const double step = kRecordRateHz / kCardRateHz;
  const auto where = Align(clip, recording, step, static_cast<double>(onset) - 8.0,
                           static_cast<double>(onset) + 4.0);
  EXPECT_GE(where.correlation, 0.999);
  const auto heard = ReadAt(recording, where.start, step, clip.size());
  double heard_energy = 0, clip_energy = 0;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    heard_energy += heard[i] * heard[i];
    clip_energy += clip[i] * clip[i];
  }
  // The ratio of the RMS levels: the card's clip against what the device played.
  EXPECT_NEAR(std::sqrt(heard_energy / clip_energy), gain, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Volumes, AudioServerVolumeTest,
                         ::testing::Values(VolumeCase{"Full", 100}, VolumeCase{"Half", 50},
                                           VolumeCase{"Quarter", 25}, VolumeCase{"Silent", 0}),
                         [](const ::testing::TestParamInfo<VolumeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace testing_support
