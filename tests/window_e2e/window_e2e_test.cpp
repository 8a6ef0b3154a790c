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
#include "host/common/vga_palette.h"
#include "host/seam/display.h"
#include "host/window/screen_scaling.h"
#include "host/window/vga_font_8x16.h"
#include "support/x_session.h"

namespace {

using testing_support::CaptureWindow;
using testing_support::ChildProcess;
using testing_support::FindWindow;
using testing_support::Picture;
using testing_support::VirtualDisplay;
using testing_support::XClock;

// Long enough for a sanitizer build on a busy machine; nothing waits this long when all is
// well.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kPollSlice = std::chrono::milliseconds(20);
constexpr auto kToolLimit = std::chrono::seconds(10);
constexpr int kHangUpStatus = 129;
constexpr std::uint8_t kHeaderAttribute = 0x07;
constexpr std::uint8_t kLightRedAttribute = 0x0C;
constexpr int kCursorFirstDotRow = 14;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Rgb(int vga_colour) {
  const host::Rgb rgb = host::VgaRgb(vga_colour);
  return static_cast<std::uint32_t>(rgb.red) << 16 | static_cast<std::uint32_t>(rgb.green) << 8 |
         static_cast<std::uint32_t>(rgb.blue);
}

// The dot a VGA shows at (x, y) of a cell: the font's eight dots, the ninth repeating the
// eighth for the line-drawing codes, in the palette's colours.
std::uint32_t CellDot(std::uint8_t code, std::uint8_t attribute, int x, int y) {
  const std::uint8_t row = host::kVgaFont8x16[static_cast<std::size_t>(code) * host::kGlyphRows +
                                              static_cast<std::size_t>(y)];
  const bool line_drawing = code >= 0xC0 && code <= 0xDF;
  const bool on =
      x < host::kGlyphWidth ? (row & (0x80 >> x)) != 0 : line_drawing && (row & 0x01) != 0;
  return Rgb(on ? attribute & 0x0F : (attribute >> 4) & 0x07);
}

struct ExpectedRow {
  int row;
  std::string text;  // the rest of the row is blank
  std::uint8_t attribute;
};

// Whether the window shows these rows. The cursor blinks: in the one cell it stands on, its
// underline may cover the bottom rows of dots.
bool Shows(const Picture& picture, const std::vector<ExpectedRow>& rows, std::string* why) {
  const host::PixelRect place = host::ScreenRect({picture.width, picture.height});
  const int scale = place.width / host::kScreenWidthPixels;
  if (scale < 1 || place.width != scale * host::kScreenWidthPixels) {
    *why = "the window is " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height) + ", no whole multiple of 720 x 400";
    return false;
  }
  for (const ExpectedRow& expected : rows) {
    for (int column = 1; column <= host::kScreenColumns; ++column) {
      const std::size_t index = static_cast<std::size_t>(column - 1);
      const std::uint8_t code = index < expected.text.size()
                                    ? static_cast<std::uint8_t>(expected.text[index])
                                    : static_cast<std::uint8_t>(' ');
      bool underline_seen = true;
      for (int y = 0; y < host::kCellHeight; ++y) {
        for (int x = 0; x < host::kCellWidth; ++x) {
          const int px = place.x + ((column - 1) * host::kCellWidth + x) * scale;
          const int py = place.y + ((expected.row - 1) * host::kCellHeight + y) * scale;
          const std::uint32_t shown = picture.At(px, py);
          if (shown == CellDot(code, expected.attribute, x, y))
            continue;
          const bool underline = y >= kCursorFirstDotRow && shown == Rgb(expected.attribute & 0x0F);
          if (underline && underline_seen)
            continue;
          underline_seen = false;
          *why = "row " + std::to_string(expected.row) + ", column " + std::to_string(column) +
                 ", dot " + std::to_string(x) + "," + std::to_string(y) + " differs";
          return false;
        }
      }
    }
  }
  return true;
}

class WindowE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!testing_support::ToolInstalled(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    std::string error;
    ASSERT_TRUE(display_.Start(1024, 768, &error)) << error;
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
  void StartProgram(std::vector<std::string> environment = {}) {
    ChildProcess::Options options;
    options.argv = {SCRIBOMATA_BINARY, "--window", "--audio=none"};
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

  // Waits until the transcript holds `text` and the window shows `rows`.
  void ExpectEventually(const std::string& text, const std::vector<ExpectedRow>& rows) {
    std::string why;
    for (;;) {
      const std::string transcript = ReadFile(dir_ / "PRINTCOL.TXT");
      const auto picture = CaptureWindow(display_, window_, XClock::now() + kToolLimit);
      if (transcript != text) {
        why = "the transcript holds '" + transcript + "'";
      } else if (!picture) {
        why = "no screenshot";
      } else if (Shows(*picture, rows, &why)) {
        return;
      }
      ASSERT_LT(XClock::now(), deadline_) << why;
      std::this_thread::sleep_for(kPollSlice);
    }
  }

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
  StartProgram();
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
