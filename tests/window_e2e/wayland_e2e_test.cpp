// The program in its window on a Wayland compositor (weston, drawing into an Xvfb of its
// own), with no X display to fall back to: typed at through xdotool on that Xvfb, whose keys
// weston hands to the focused window, and read back through screenshots of the whole
// screen, where the window stands wherever weston put it, in the frame libdecor draws.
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

#include "host/window/screen_scaling.h"
#include "support/wayland_session.h"
#include "support/x_session.h"
#include "window_e2e/screen_picture.h"

namespace {

using testing_support::CaptureWindow;
using testing_support::ChildProcess;
using testing_support::Picture;
using testing_support::VirtualDisplay;
using testing_support::WestonSession;
using testing_support::XClock;
using window_e2e::ExpectedRow;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollSlice = std::chrono::milliseconds(50);
constexpr auto kToolLimit = std::chrono::seconds(10);
constexpr host::PixelSize kScreen{1024, 768};
constexpr host::PixelSize kOutput{1000, 740};  // weston's, at the screen's top left
constexpr host::PixelSize kWindow{720, 550};   // one times the 4:3 shape
constexpr std::uint8_t kHeaderAttribute = 0x07;
constexpr std::uint8_t kLightRedAttribute = 0x0C;

// What libdecor's cairo plugin paints a window's title bar with, and its title and buttons.
constexpr std::uint32_t kTitleBarColour = 0x080706;
constexpr std::uint32_t kTitleSymbolColour = 0xF4F4EF;
// The title bar's height is the plugin's; these lines above the window are surely in it.
constexpr int kTitleBarLines = 20;
constexpr int kPointerSize = 32;
// A display number no X server of the tests takes (Xvfb -displayfd picks from 0 upwards).
constexpr int kGoneDisplay = 177;

const ExpectedRow kTitleRow{1, "<< Scribomata >>", kHeaderAttribute};

// The sanitizers' options for the program with its leak check off: the GL driver, libdecor
// and the Wayland libraries that SDL loads keep allocations to the end, and SDL unloads some
// of them before the check, which can then name neither them nor whatever called them. The
// program's own leaks are checked on X11.
std::string SanitizerOptionsWithoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string asan = std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "");
  if (options != nullptr && *options != '\0')
    asan += ":";
  return asan + "detect_leaks=0";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the lines just above `window` are a title bar with a title in its middle and the
// buttons at its right end (close the rightmost).
bool HasFrame(const Picture& picture, const host::PixelRect& window, std::string* why) {
  if (window.y < kTitleBarLines) {
    *why = "no room for a title bar above the window";
    return false;
  }
  int bar = 0;
  int title = 0;
  int buttons = 0;
  const int third = window.width / 3;
  for (int y = window.y - kTitleBarLines; y < window.y; ++y) {
    for (int x = window.x; x < window.x + window.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      bar += pixel == kTitleBarColour ? 1 : 0;
      if (pixel == kTitleSymbolColour) {
        title += x >= window.x + third && x < window.x + 2 * third ? 1 : 0;
        buttons += x >= window.x + window.width - third / 2 ? 1 : 0;
      }
    }
  }
  if (bar < window.width * kTitleBarLines / 4) {
    *why = "no title bar above the window (" + std::to_string(bar) + " dots of its colour)";
    return false;
  }
  if (title == 0 || buttons == 0) {
    *why = "the title bar shows no title or no buttons";
    return false;
  }
  return true;
}

class WaylandE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "weston"}) {
      if (!testing_support::ToolInstalled(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    std::string error;
    ASSERT_TRUE(display_.Start(kScreen.width, kScreen.height, &error)) << error;
    ASSERT_TRUE(weston_.Start(display_, kOutput.width, kOutput.height, &error)) << error;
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

  // Starts the program on weston alone (`environment`: NAME=value entries on top) and waits
  // for its window, in its frame.
  void StartProgram(std::vector<std::string> environment = {}) {
    ChildProcess::Options options;
    options.argv = {SCRIBOMATA_BINARY, "--window", "--audio=none"};
    environment.push_back(SanitizerOptionsWithoutLeakCheck());
    options.environment = weston_.ClientEnvironment(environment);
    options.working_directory = dir_.string();
    options.output_path = (dir_ / "output").string();
    std::string error;
    ASSERT_TRUE(program_.Start(options, &error)) << error;
    std::string why = "no screenshot";
    for (;;) {
      if (const auto picture = Screenshot()) {
        if (const auto found = window_e2e::FindDrawable(
                *picture, kWindow, host::ScreenAspect::kFourThree, kTitleRow)) {
          window_ = *found;
          if (HasFrame(*picture, window_, &why))
            return;
        } else {
          why = "the colour menu is nowhere on the screen";
        }
      }
      ASSERT_FALSE(program_.Wait(XClock::now()).has_value())
          << "the program ended: " << ReadFile(dir_ / "output");
      ASSERT_LT(XClock::now(), deadline_)
          << why << "; the program said: " << ReadFile(dir_ / "output");
      std::this_thread::sleep_for(kPollSlice);
    }
  }

  std::optional<Picture> Screenshot() {
    return CaptureWindow(display_, "root", XClock::now() + kToolLimit);
  }

  bool Xdo(const std::vector<std::string>& arguments) {
    return display_.Xdotool(arguments, XClock::now() + kToolLimit).has_value();
  }

  // Waits until the transcript holds `text` and `area` of the screen shows `rows` (a
  // drawable of the 4:3 shape).
  void ExpectEventually(const std::string& text, const host::PixelRect& area,
                        const std::vector<ExpectedRow>& rows) {
    std::string why;
    for (;;) {
      const std::string transcript = ReadFile(dir_ / "PRINTCOL.TXT");
      const auto picture = Screenshot();
      if (transcript != text) {
        why = "the transcript holds '" + transcript + "'";
      } else if (!picture) {
        why = "no screenshot";
      } else if (window_e2e::Shows(*picture, area, host::ScreenAspect::kFourThree, rows, &why)) {
        return;
      }
      ASSERT_LT(XClock::now(), deadline_) << why;
      std::this_thread::sleep_for(kPollSlice);
    }
  }

  VirtualDisplay display_;
  WestonSession weston_;
  std::filesystem::path dir_;
  XClock::time_point deadline_;
  ChildProcess program_;
  host::PixelRect window_;
};

// A colour, text, Alt with 6 and 4 on the keypad (the at sign: save and reset), then L, Up,
// C and Esc (load, scroll, append, save and view), and Esc in the viewer: everything typed is
// kept, and the program ends by itself.
TEST_F(WaylandE2eTest, TypedTextIsKeptInAFramedWindow) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "12Hi"}));
  ASSERT_TRUE(Xdo({"keydown", "alt", "key", "KP_6", "KP_4", "keyup", "alt"}));
  ASSERT_TRUE(Xdo({"key", "--delay", "20", "L", "Up", "C", "Escape"}));
  ExpectEventually(
      "COLOR 12\r\nHi\r\n", window_,
      {{1, "<< Scribomata >>", kHeaderAttribute},
       {2, "Press R to reset, C to append, ESC to exit, Up/Down to scroll", kHeaderAttribute},
       {3, "Hi", kLightRedAttribute}});
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  EXPECT_EQ(program_.Wait(deadline_), 0) << ReadFile(dir_ / "output");
  EXPECT_EQ(ReadFile(dir_ / "PRINTCOL.TXT"), "COLOR 12\r\nHi\r\n");
}

// DISPLAY names an X display that is gone (an X session ended, Wayland's on): SDL tries X11
// first, and the window comes up on Wayland.
TEST_F(WaylandE2eTest, AGoneXDisplayBesideWaylandLeavesTheWindowOnWayland) {
  ASSERT_NO_FATAL_FAILURE(StartProgram({"DISPLAY=:" + std::to_string(kGoneDisplay)}));
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "7x"}));
  ExpectEventually("COLOR 7\r\nx", window_, {{4, "x_", kHeaderAttribute}});
}

// Alt+Enter: full screen, the screen centred in the whole output without the frame, and
// back; nothing typed by it.
TEST_F(WaylandE2eTest, AltEnterTogglesFullScreenAndTypesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Xdo({"type", "--delay", "20", "12a"}));
  const std::vector<ExpectedRow> typing = {
      {1, "<< Scribomata >>", kHeaderAttribute},
      {2, "Press ALT+64 to save and reset, ESC to save and exit", kHeaderAttribute},
      {4, "a_", kLightRedAttribute}};
  ExpectEventually("COLOR 12\r\na", window_, typing);

  ASSERT_TRUE(Xdo({"key", "alt+Return"}));
  const host::PixelRect output{0, 0, kOutput.width, kOutput.height};
  ExpectEventually("COLOR 12\r\na", output, typing);
  // Letterboxed in black above the screen, where weston's panel and the title bar were, but
  // for weston's pointer, drawn over everything at the top left.
  const auto picture = Screenshot();
  ASSERT_TRUE(picture.has_value());
  const host::PixelRect screen = host::PlaceScreen(host::ScreenAspect::kFourThree, kOutput).rect;
  for (int y = 0; y < screen.y; ++y) {
    for (int x = y < kPointerSize ? kPointerSize : 0; x < kOutput.width; ++x)
      ASSERT_EQ(picture->At(x, y), 0u) << "at " << x << "," << y;
  }

  ASSERT_TRUE(Xdo({"key", "alt+Return"}));
  std::string why = "no screenshot";
  for (;;) {
    if (const auto picture = Screenshot()) {
      const auto found =
          window_e2e::FindDrawable(*picture, kWindow, host::ScreenAspect::kFourThree, kTitleRow);
      if (found && HasFrame(*picture, *found, &why)) {
        window_ = *found;
        break;
      }
    }
    ASSERT_LT(XClock::now(), deadline_) << "not back in the framed window: " << why;
    std::this_thread::sleep_for(kPollSlice);
  }
  ASSERT_TRUE(Xdo({"type", "b"}));
  ExpectEventually("COLOR 12\r\nab", window_, {{4, "ab_", kLightRedAttribute}});
}

}  // namespace
