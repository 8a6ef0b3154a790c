// The program in its window on an X server of its own (Xvfb), typed at through xdotool and
// read back through screenshots: what the window shows is compared dot for dot with the VGA
// font and palette, what was typed with the transcript.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shims/failing_sync.h"
#include "host/window/screen_scaling.h"
#include "support/x_session.h"
#include "window_e2e/screen_picture.h"

namespace {

using testing_support::CaptureWindow;
using testing_support::ChildProcess;
using testing_support::FindWindow;
using testing_support::Picture;
using testing_support::VirtualDisplay;
using testing_support::XClock;
using window_e2e::ExpectedRow;

// Long enough for a sanitizer build on a busy machine; nothing waits this long when all is
// well.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kPollSlice = std::chrono::milliseconds(20);
constexpr auto kToolLimit = std::chrono::seconds(10);
constexpr int kHangUpStatus = 129;
constexpr std::uint8_t kHeaderAttribute = 0x07;
constexpr std::uint8_t kLightRedAttribute = 0x0C;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WindowE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!testing_support::ToolInstalled(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    std::string error;
    ASSERT_TRUE(display_.Start(screen_.width, screen_.height, &error)) << error;
    std::string pattern = (std::filesystem::temp_directory_path() / "window-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    deadline_ = XClock::now() + kPatience;
  }
  void TearDown() override {
    program_.Kill();
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
  }

  // `environment`: NAME=value entries on top of the display's.
  void StartProgram(std::vector<std::string> environment = {},
                    const std::vector<std::string>& arguments = {}) {
    ChildProcess::Options options;
    options.argv = {SCRIBOMATA_BINARY, "--window", "--audio=none"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    environment.push_back("SCRIBOMATA_WINDOW_TRACE=" + (dir_ / "trace").string());
    options.environment = display_.ClientEnvironment(environment);
    options.working_directory = dir_.string();
    options.output_path = (dir_ / "output").string();
    std::string error;
    ASSERT_TRUE(program_.Start(options, &error)) << error;
    const auto window = FindWindow(display_, "scribomata", deadline_);
    ASSERT_TRUE(window.has_value())
        << "no window came up; the program said: " << ReadFile(dir_ / "output");
    window_ = *window;
    // The first frame is out once the trace has one.
    while (ReadFile(dir_ / "trace").find("frame") == std::string::npos) {
      ASSERT_LT(XClock::now(), deadline_) << "no frame was presented";
      std::this_thread::sleep_for(kPollSlice);
    }
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", window_}));
  }

  bool Xdo(const std::vector<std::string>& arguments) {
    return display_.Xdotool(arguments, XClock::now() + kToolLimit).has_value();
  }

  // Waits until the transcript holds `text` and the window, of `size` in the shape of
  // `aspect`, shows `rows`.
  void ExpectEventually(const std::string& text, const std::vector<ExpectedRow>& rows,
                        host::ScreenAspect aspect = host::ScreenAspect::kFourThree,
                        host::PixelSize size = {720, 550}) {
    std::string why;
    for (;;) {
      const std::string transcript = ReadFile(dir_ / "PRINTCOL.TXT");
      const auto picture = CaptureWindow(display_, window_, XClock::now() + kToolLimit);
      if (transcript != text) {
        why = "the transcript holds '" + transcript + "'";
      } else if (!picture) {
        why = "no screenshot";
      } else if (picture->width != size.width || picture->height != size.height) {
        why = "the window is " + std::to_string(picture->width) + " x " +
              std::to_string(picture->height);
      } else if (window_e2e::Shows(*picture, {0, 0, size.width, size.height}, aspect, rows, &why)) {
        return;
      }
      ASSERT_LT(XClock::now(), deadline_) << why;
      std::this_thread::sleep_for(kPollSlice);
    }
  }

  host::PixelSize screen_{1024, 768};  // the display's, set before SetUp
  VirtualDisplay display_;
  std::filesystem::path dir_;
  XClock::time_point deadline_;
  ChildProcess program_;
  std::string window_;
};

// A colour, text, Alt with 6 and 4 on the keypad (the at sign: save and reset), then L, Up,
// C and Esc (load, scroll, append, save and view); closing the window keeps all of it and
// ends the program as a hang-up does.
TEST_F(WindowE2eTest, TypedTextIsKeptAndClosingTheWindowIsAHangUp) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "12Hi"}));
  ASSERT_TRUE(Xdo({"keydown", "alt", "key", "KP_6", "KP_4", "keyup", "alt"}));
  ASSERT_TRUE(Xdo({"key", "--delay", "20", "L", "Up", "C", "Escape"}));
  ExpectEventually(
      "COLOR 12\r\nHi\r\n",
      {{1, "<< Scribomata >>", kHeaderAttribute},
       {2, "Press R to reset, C to append, ESC to exit, Up/Down to scroll", kHeaderAttribute},
       {3, "Hi", kLightRedAttribute}});

  ASSERT_TRUE(Xdo({"windowclose", window_}));
  EXPECT_EQ(program_.Wait(deadline_), kHangUpStatus) << ReadFile(dir_ / "output");
  EXPECT_EQ(ReadFile(dir_ / "PRINTCOL.TXT"), "COLOR 12\r\nHi\r\n");
}

const std::vector<ExpectedRow> kColourMenu = {
    {1, "<< Scribomata >>", kHeaderAttribute},
    {2, "Text color from 1 to 15, L to load, ESC to exit", kHeaderAttribute}};

// On a display of 1024 x 768 the window opens at one times the 4:3 shape, each text row 22
// lines of the font's 16 dot rows; with --aspect=square at 720 x 400, dot for dot. Each is
// checked line for line against the font.
TEST_F(WindowE2eTest, DefaultWindowIsFourThreeLineForLine) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ExpectEventually("", kColourMenu);
}

TEST_F(WindowE2eTest, SquareDotsOnRequestDotForDot) {
  ASSERT_NO_FATAL_FAILURE(StartProgram({}, {"--aspect=square"}));
  ExpectEventually("", kColourMenu, host::ScreenAspect::kSquare, {720, 400});
}

class SmallScreenWindowE2eTest : public WindowE2eTest {
 protected:
  SmallScreenWindowE2eTest() { screen_ = {640, 480}; }
};

// Not even one times the shape fits a screen of 640 x 480: the window opens smaller, in its
// shape, and all of it on the screen.
TEST_F(SmallScreenWindowE2eTest, WindowFitsTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const auto geometry =
      display_.Xdotool({"getwindowgeometry", "--shell", window_}, XClock::now() + kToolLimit);
  ASSERT_TRUE(geometry.has_value());
  const auto value = [&](const std::string& name) {
    const std::size_t at = geometry->find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry->substr(at + name.size() + 1));
  };
  EXPECT_GE(value("X"), 0) << *geometry;
  EXPECT_GE(value("Y"), 0) << *geometry;
  EXPECT_LE(value("X") + value("WIDTH"), 640) << *geometry;
  EXPECT_LE(value("Y") + value("HEIGHT"), 480) << *geometry;
  // 720 x 550 made smaller, its shape kept.
  EXPECT_EQ(value("WIDTH"), 628) << *geometry;
  EXPECT_EQ(value("HEIGHT"), 480) << *geometry;
}

// The disk fails as the program ends (the shim makes fsync fail from then on): once the
// window is gone the program says that the transcript may not be on disk.
TEST_F(WindowE2eTest, FailedLastSyncIsToldOnStandardError) {
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  std::string asan = std::string("ASAN_OPTIONS=") + (asan_options != nullptr ? asan_options : "");
  if (asan_options != nullptr && *asan_options != '\0')
    asan += ":";
  // The shim comes before the sanitizers' runtime, which would refuse to start otherwise.
  asan += "verify_asan_link_order=0";
  StartProgram(
      {std::string("LD_PRELOAD=") + SCRIBOMATA_FAILING_SYNC_SHIM,
       std::string(testing_support::kFailingSyncVariable) + "=" + (dir_ / "disk-fails").string(),
       asan});
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "12Hi"}));
  ExpectEventually("COLOR 12\r\nHi",
                   {{1, "<< Scribomata >>", kHeaderAttribute},
                    {2, "Press ALT+64 to save and reset, ESC to save and exit", kHeaderAttribute},
                    {4, "Hi_", kLightRedAttribute}});

  std::ofstream(dir_ / "disk-fails").flush();
  ASSERT_TRUE(Xdo({"windowclose", window_}));
  EXPECT_EQ(program_.Wait(deadline_), kHangUpStatus) << ReadFile(dir_ / "output");
  // The sanitizers' leak report may follow.
  EXPECT_TRUE(ReadFile(dir_ / "output")
                  .starts_with("scribomata: PRINTCOL.TXT could not be written to disk: "
                               "Device I/O error\n"))
      << ReadFile(dir_ / "output");
}

// Where there is no sound card, the audio library writes its complaints on standard error
// as the device is opened (ALSA: eight lines of "cannot find card '0'"): they must not reach
// the terminal the window was started from, as they do not in the terminal mode. What the
// program says itself still comes: FailedLastSyncIsToldOnStandardError.
TEST_F(WindowE2eTest, AudioLibraryComplaintsStayOffStandardError) {
  StartProgram({"SDL_AUDIODRIVER=alsa"}, {"--audio=auto"});
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "12Hi"}));
  ExpectEventually("COLOR 12\r\nHi",
                   {{1, "<< Scribomata >>", kHeaderAttribute},
                    {2, "Press ALT+64 to save and reset, ESC to save and exit", kHeaderAttribute},
                    {4, "Hi_", kLightRedAttribute}});
  ASSERT_TRUE(Xdo({"windowclose", window_}));
  EXPECT_EQ(program_.Wait(deadline_), kHangUpStatus) << ReadFile(dir_ / "output");
  EXPECT_EQ(ReadFile(dir_ / "output").find("ALSA lib"), std::string::npos)
      << ReadFile(dir_ / "output");
}

}  // namespace

namespace {

// No X server, no Wayland: the program says what is missing and ends at once.
TEST(WindowE2eWithoutDisplay, SaysSoAndEndsWithStatusOne) {
  std::string pattern = (std::filesystem::temp_directory_path() / "window-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  ChildProcess program;
  ChildProcess::Options options;
  options.argv = {SCRIBOMATA_BINARY, "--window", "--audio=none"};
  options.environment =
      testing_support::ChangedEnvironment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  options.working_directory = dir.string();
  options.output_path = (dir / "output").string();
  std::string error;
  ASSERT_TRUE(program.Start(options, &error)) << error;
  EXPECT_EQ(program.Wait(XClock::now() + kPatience), 1);
  EXPECT_NE(ReadFile(dir / "output").find("neither DISPLAY nor WAYLAND_DISPLAY is set"),
            std::string::npos)
      << ReadFile(dir / "output");
  EXPECT_FALSE(std::filesystem::exists(dir / "PRINTCOL.TXT"));
  std::filesystem::remove_all(dir);
}

}  // namespace
