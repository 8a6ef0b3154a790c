// The window host on SDL's offscreen driver: keys come from SDL's event queue, as the
// window's thread reads them, and a closed window ends the program as a hang-up does.
#include "host/window/window_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/seam/pc_keys.h"
#include "host/window/sdl_key_events.h"
#include "host/window/sdl_video_library.h"
#include "machine/clock.h"
#include "support/fake_frame.h"

namespace host {
namespace {

constexpr int kHangUpStatus = 128 + SIGHUP;
constexpr int kTerminateStatus = 128 + SIGTERM;

class WindowHostTest : public ::testing::Test {
 public:
  void Push(SDL_Event event) { ASSERT_EQ(sdl_->PushEvent(&event), 1) << sdl_->GetError(); }

 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    sdl_ = LoadSdlVideoLibrary();
    ASSERT_NE(sdl_, nullptr) << "libSDL2 could not be loaded";
    std::string error;
    ASSERT_TRUE(host_.Start(&error)) << error;
  }
  void TearDown() override {
    host_.Restore();
    unsetenv("SDL_VIDEODRIVER");
  }

  // Waits as the program does until `count` keys have come.
  std::vector<std::string> TakeKeys(std::size_t count) {
    std::vector<std::string> keys;
    while (keys.size() < count) {
      if (host_.WaitForKey() != WaitResult::kReady)
        break;
      for (std::string key = host_.keys().TryPop(); !key.empty(); key = host_.keys().TryPop())
        keys.push_back(key);
    }
    return keys;
  }

  machine::RealClock clock_;
  WindowHost host_{clock_, {}, {}};
  const SdlVideoLibrary* sdl_ = nullptr;
  FakeFrame frame_;
};

TEST_F(WindowHostTest, KeysFromTheWindowComeInOrder) {
  host_.display().Present(frame_);
  Push(Text("a"));
  Push(Down(SDLK_UP));
  Push(Up(SDLK_UP));
  Push(Text("\u00E9"));
  Push(Down(SDLK_LALT, KMOD_LALT));
  Push(Keypad(SDL_SCANCODE_KP_6, KMOD_LALT));
  Push(Keypad(SDL_SCANCODE_KP_4, KMOD_LALT));
  Push(Up(SDLK_LALT, KMOD_NONE));
  Push(Down(SDLK_c, KMOD_LCTRL));
  EXPECT_EQ(TakeKeys(5),
            (std::vector<std::string>{"a", ExtendedKey(kScanUp), "\x82", "@", "\x03"}));
  EXPECT_FALSE(host_.Terminating());
}

struct EndCase {
  const char* name;
  std::function<void(WindowHostTest&)> end;
  int status;
};

class WindowHostEndTest : public WindowHostTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WindowHostEndTest, EndsTheWaitWithTheStatusOfItsSignal) {
  host_.display().Present(frame_);
  GetParam().end(*this);
  EXPECT_EQ(host_.WaitForKey(), WaitResult::kTerminate);
  EXPECT_TRUE(host_.Terminating());
  EXPECT_EQ(host_.TerminationStatus(), GetParam().status);
  EXPECT_EQ(host_.WaitForMachineTime(clock_.NowMicros() + 1'000'000, 0), WaitResult::kTerminate);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WindowHostEndTest,
    ::testing::Values(
        EndCase{"WindowClosed",
                [](WindowHostTest& test) {
                  SDL_Event quit{};
                  quit.type = SDL_QUIT;
                  test.Push(quit);
                },
                kHangUpStatus},
        EndCase{"Terminated", [](WindowHostTest&) { std::raise(SIGTERM); }, kTerminateStatus},
        EndCase{"HungUp", [](WindowHostTest&) { std::raise(SIGHUP); }, kHangUpStatus}),
    [](const auto& info) { return std::string(info.param.name); });

// What the program printed after its last wait stays until a key comes.
TEST_F(WindowHostTest, LastWordsWaitForAKey) {
  frame_.PutText(1, 1, "first");
  host_.display().Present(frame_);
  Push(Text("x"));
  ASSERT_EQ(TakeKeys(1), std::vector<std::string>{"x"});
  frame_.PutText(3, 1, "This program only supports DMA Channels 0-3.");
  host_.display().Changed(frame_);
  // Keys come until the window has closed: one that came before the hold began does not
  // end it.
  std::atomic<bool> closed = false;
  std::thread keys([&] {
    while (!closed) {
      // Refused once the window has gone.
      SDL_Event key = Text("y");
      sdl_->PushEvent(&key);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  host_.Restore();
  closed = true;
  keys.join();
  EXPECT_FALSE(host_.Terminating());
}

// Nothing new since the program last waited: the window closes at once.
TEST_F(WindowHostTest, WithoutLastWordsTheWindowClosesAtOnce) {
  frame_.PutText(1, 1, "first");
  host_.display().Present(frame_);
  Push(Text("x"));
  ASSERT_EQ(TakeKeys(1), std::vector<std::string>{"x"});
  host_.Restore();
  EXPECT_FALSE(host_.Terminating());
}

TEST(WindowHostStart, WithoutADisplayItSaysSo) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    unsetenv(variable);
  machine::RealClock clock;
  WindowHost host(clock, {}, {});
  std::string error;
  EXPECT_FALSE(host.Start(&error));
  EXPECT_NE(error.find("neither DISPLAY nor WAYLAND_DISPLAY"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
