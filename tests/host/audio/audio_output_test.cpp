/*
 * Checks how a text becomes an audio choice and which sink that choice opens. The parsing cases
 * run through one parameterised test, with a separate test for what survives repeated parsing into
 * the same choice. The opening tests hand a choice and an error string to OpenAudioOutput. Where
 * sound matters they play it in the order BeginSound, Samples, EndSound, and destroy the sink
 * before looking at what it left behind.
 */
#include "host/audio/audio_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/audio_analysis.h"
#include "support/headless_host.h"

namespace {

using Kind = host::AudioChoice::Kind;

// For a text that must be refused only `valid` counts; the other fields are fillers, since the
// test returns before comparing them.
struct ChoiceCase {
  std::string text;
  bool valid;
  Kind kind;
  std::string wav_path;
  std::string device_name = {};
};

class ParseAudioChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ParseAudioChoiceTest, Parses) {
  const ChoiceCase& c = GetParam();
  host::AudioChoice choice;
  // Both strings start with a marker so that a valid text must overwrite them: "none" has to leave
  // them empty, not merely unchanged.
  choice.wav_path = "untouched";
  choice.device_name = "untouched";
  ASSERT_EQ(host::ParseAudioChoice(c.text, &choice), c.valid);
  if (!c.valid)
    return;
  EXPECT_EQ(choice.kind, c.kind);
  EXPECT_EQ(choice.wav_path, c.wav_path);
  EXPECT_EQ(choice.device_name, c.device_name);
}

// Only the first colon separates, so "wav:/tmp/a:b.wav" keeps "/tmp/a:b.wav" whole. A prefix with
// nothing after it is refused, and words must match exactly, in case and without trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseAudioChoiceTest,
    ::testing::Values(
        ChoiceCase{"auto", true, Kind::kAuto, ""}, ChoiceCase{"none", true, Kind::kNone, ""},
        ChoiceCase{"wav:out.wav", true, Kind::kWav, "out.wav"},
        ChoiceCase{"wav:/tmp/a:b.wav", true, Kind::kWav, "/tmp/a:b.wav"},
        ChoiceCase{"list", true, Kind::kList, ""},
        ChoiceCase{"device:Desk", true, Kind::kDevice, "", "Desk"},
        ChoiceCase{"device:Built-in Audio: Analog", true, Kind::kDevice, "",
                   "Built-in Audio: Analog"},
        ChoiceCase{"device:", false, Kind::kAuto, ""},
        ChoiceCase{"devices", false, Kind::kAuto, ""}, ChoiceCase{"LIST", false, Kind::kAuto, ""},
        ChoiceCase{"wav:", false, Kind::kAuto, ""}, ChoiceCase{"", false, Kind::kAuto, ""},
        ChoiceCase{"AUTO", false, Kind::kAuto, ""}, ChoiceCase{"sdl", false, Kind::kAuto, ""},
        ChoiceCase{"none ", false, Kind::kAuto, ""},
        ChoiceCase{"wavfile", false, Kind::kAuto, ""}));

// One choice is parsed into three times: "device:Desk" must clear the path left by "wav:x.wav",
// and "none" the device name, while the volume of 40 stays.
TEST(ParseAudioChoiceTest, LeavesTheVolumeAlone) {
  host::AudioChoice choice;
  choice.volume_percent = 40;
  ASSERT_TRUE(host::ParseAudioChoice("wav:x.wav", &choice));
  ASSERT_TRUE(host::ParseAudioChoice("device:Desk", &choice));
  EXPECT_EQ(choice.wav_path, "");
  ASSERT_TRUE(host::ParseAudioChoice("none", &choice));
  EXPECT_EQ(choice.kind, Kind::kNone);
  EXPECT_EQ(choice.wav_path, "");
  EXPECT_EQ(choice.device_name, "");
  EXPECT_EQ(choice.volume_percent, 40);
}

// At volume 0 nothing would reach the device, so none is opened (and SDL never loaded).
TEST(OpenAudioOutputTest, AutoAtVolumeZeroOpensNoDevice) {
  std::string error;
  auto sink = host::OpenAudioOutput({Kind::kAuto, {}, 0}, &error);
  ASSERT_NE(sink, nullptr);
  // A non-null sink alone would not prove that no device was opened, so its type is checked too.
  EXPECT_NE(dynamic_cast<machine::SilentSink*>(sink.get()), nullptr);
  EXPECT_TRUE(error.empty());
}

// The WAV file holds what the card played, whatever the volume.
TEST(OpenAudioOutputTest, WavIgnoresTheVolume) {
  testing_support::TempDirectory dir;
  std::string error;
  const auto path = (dir.path() / "cues.wav").string();
  auto sink = host::OpenAudioOutput({Kind::kWav, path, 0}, &error);
  ASSERT_NE(sink, nullptr) << error;
  // The bytes include both ends of the 8-bit range; scaling them by the volume of 0 would show at
  // once.
  const std::vector<std::uint8_t> played = {0x00, 0x40, 0xC0, 0xFF};
  sink->BeginSound(22222);
  sink->Samples(played.data(), played.size());
  sink->EndSound();
  // The file is read only after the sink is gone, so nothing here depends on samples reaching the
  // disk earlier.
  sink.reset();
  const auto bytes = testing_support::ReadBytes(path);
  // A plain PCM header takes 44 bytes, so four samples make a file of 48.
  ASSERT_EQ(bytes.size(), 44u + played.size());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()), played);
}

TEST(OpenAudioOutputTest, NoneIsSilentAndNeverFails) {
  std::string error;
  auto sink = host::OpenAudioOutput({Kind::kNone, {}}, &error);
  ASSERT_NE(sink, nullptr);
  const std::uint8_t s[] = {0, 255};
  sink->BeginSound(22222);
  sink->Samples(s, 2);
  sink->EndSound();
  EXPECT_TRUE(error.empty());
}

TEST(OpenAudioOutputTest, WavWritesTheNamedFile) {
  testing_support::TempDirectory dir;
  std::string error;
  const auto path = (dir.path() / "cues.wav").string();
  auto sink = host::OpenAudioOutput({Kind::kWav, path}, &error);
  ASSERT_NE(sink, nullptr) << error;
  // The sink is still open and has played nothing, so the file must be created on opening.
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(OpenAudioOutputTest, WavInAMissingDirectoryFailsWithAMessage) {
  testing_support::TempDirectory dir;
  std::string error;
  // The directory "no" is never made, so the file cannot be created; the caller gets null and a
  // message.
  EXPECT_EQ(host::OpenAudioOutput({Kind::kWav, (dir.path() / "no" / "x.wav").string()}, &error),
            nullptr);
  EXPECT_FALSE(error.empty());
}

// Without any reachable sound server (a socket that does not exist) the automatic choice
// still gives a sink, plays silently and closes without hanging.
TEST(OpenAudioOutputTest, AutoWithoutADeviceIsSilent) {
  testing_support::TempDirectory dir;
  const std::string server = "unix:" + (dir.path() / "no-server").string();
  // Both variables must be set before the sink opens, because SDL picks its driver when its audio
  // starts. Naming the driver keeps SDL from falling back to another one that works on this
  // machine.
  setenv("PULSE_SERVER", server.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  std::string error;
  auto sink = host::OpenAudioOutput({Kind::kAuto, {}}, &error);
  ASSERT_NE(sink, nullptr);
  const std::vector<std::uint8_t> s(1000, 0x90);
  sink->BeginSound(22222);
  sink->Samples(s.data(), s.size());
  sink->EndSound();
  // Closed while the variables still hold, so that the whole life of the sink runs without a
  // server.
  sink.reset();
  unsetenv("PULSE_SERVER");
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_TRUE(error.empty());
}

}  // namespace
