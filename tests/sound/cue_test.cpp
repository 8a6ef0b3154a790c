/*
 * Runs the key cue and the return cue from the clip on disk to the samples that come out of the
 * simulated card. The key cue plays 101.wav and the return cue 102.wav; when a load fails, the cue
 * touches no port and the program goes on. The tests look at the port trace, the collected
 * samples, the screen and the simulated clock.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "services/service_error.h"
#include "sound/playback.h"
#include "sound_fixture.h"

namespace sound {
namespace {

using testing_support::AsBytes;
using testing_support::ClipBytes;
using Kind = machine::PortAccess::Kind;

using testing_support::kCommandPort;
using testing_support::kFirstCardPort;

using CueTest = testing_support::SoundFixture;

TEST_F(CueTest, KeyAndReturnCuesPlayTheirOwnClips) {
  const std::string key = ClipBytes(300);
  const std::string ret = ClipBytes(900).substr(100);
  dir_.WriteFile("101.wav", key);
  dir_.WriteFile("102.wav", ret);

  PlayKeyCue(rt_);
  EXPECT_EQ(audio_.samples, AsBytes(key.substr(43)));
  // Emptied so that the second comparison sees the samples of the return cue alone.
  audio_.samples.clear();
  PlayReturnCue(rt_);
  EXPECT_EQ(audio_.samples, AsBytes(ret.substr(43)));
}

TEST_F(CueTest, MissingKeyClipSilencesOnlyTheKeyCue) {
  const std::string ret = ClipBytes(500);
  dir_.WriteFile("102.wav", ret);

  PlayKeyCue(rt_);
  EXPECT_TRUE(trace_.empty()) << "a cue whose load fails touches no port";
  EXPECT_TRUE(audio_.samples.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "101.wav"));

  PlayReturnCue(rt_);
  EXPECT_EQ(audio_.samples, AsBytes(ret.substr(43)));
  EXPECT_FALSE(ScreenShows("Non-existant"));
}

TEST_F(CueTest, EmptyClipPrintsItsMessageAndPlaysNothing) {
  dir_.WriteFile("101.wav", "");
  PlayKeyCue(rt_);
  EXPECT_TRUE(trace_.empty());
  EXPECT_TRUE(ScreenShows("Non-existant file!"));
}

TEST_F(CueTest, CueTakesTheClipsPlayingTime) {
  dir_.WriteFile("102.wav", ClipBytes(10'043));
  const std::uint64_t start = Now();
  PlayReturnCue(rt_);
  const std::uint64_t elapsed = Now() - start;
  // 10,043 bytes leave 10,000 to play, at 45 microseconds each 450,000 in all. The tolerance of 90
  // is the time of two bytes.
  EXPECT_NEAR(static_cast<double>(elapsed), 10'000.0 * 45, 90);
}

TEST_F(CueTest, ScreenIsShownBeforeTheCueTouchesTheCard) {
  dir_.WriteFile("101.wav", ClipBytes(100));
  rt_.screen.PrintText("a");
  // -1 means no port access yet, and the tap stores the count at the first access only. Should the
  // cue touch no port, -1 stays and the comparison at the end fails.
  int presents_at_first_access = -1;
  machine_.bus().SetTap([&](const machine::PortAccess&) {
    if (presents_at_first_access < 0)
      presents_at_first_access = host_.display_.presents;
  });
  const int presents_before = host_.display_.presents;
  PlayKeyCue(rt_);
  EXPECT_GT(presents_at_first_access, presents_before);
}

class UnsupportedChannelTest : public CueTest {
 protected:
  // One of the channels outside 0 to 3, which playback turns down.
  UnsupportedChannelTest() { rt_.vars.SbDma = 5; }
};

// The program ends by an exception that carries status 0, thrown out of the cue itself. By then
// the speaker-on command 0xD1 has gone out, and it is the whole trace: no speaker-off follows.
TEST_F(UnsupportedChannelTest, FirstCueThatLoadsEndsTheProgram) {
  dir_.WriteFile("101.wav", ClipBytes(100));
  try {
    PlayKeyCue(rt_);
    FAIL() << "the program should have ended";
  } catch (const services::ProgramEnd& end) {
    EXPECT_EQ(end.status(), 0);
  }
  EXPECT_TRUE(ScreenShows("This program only supports DMA Channels 0-3."));
  EXPECT_EQ(rt_.screen.CursorColumn(), 1) << "the message is a line";
  EXPECT_EQ(trace_, (std::vector<machine::PortAccess>{{Kind::kOut, kCommandPort, 0xD1}}));
  EXPECT_TRUE(Writes(kFirstCardPort).empty()) << "nothing reaches the DMA controller";
}

// The channel matters only once a clip has loaded, so without clips neither the message nor the
// program end comes up.
TEST_F(UnsupportedChannelTest, MissingClipsLetTheProgramRunOnSilently) {
  PlayKeyCue(rt_);
  PlayReturnCue(rt_);
  PlayKeyCue(rt_);
  EXPECT_TRUE(trace_.empty());
  EXPECT_FALSE(ScreenShows("DMA"));
}

}  // namespace
}  // namespace sound
