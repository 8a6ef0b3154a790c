#include "host/window/sdl_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "host/window/screen_scaling.h"
#include "host/window/vga_font_8x16.h"
#include "support/fake_frame.h"

namespace host {
namespace {

constexpr std::uint32_t kRgbMask = 0x00FFFFFF;

struct WindowSizeCase {
  const char* name;
  ScreenAspect aspect;
  PixelSize size;
  int row_lines;  // as the screen has the renderer paint them
};

// SDL's window without a display: the offscreen video driver, whose window surface is what
// the window shows.
class SdlScreenTest : public ::testing::TestWithParam<WindowSizeCase> {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    sdl_ = LoadSdlVideoLibrary();
    ASSERT_NE(sdl_, nullptr) << "libSDL2 could not be loaded";
    std::string error;
    SdlScreen::Options options;
    options.aspect = GetParam().aspect;
    screen_ = SdlScreen::Open(*sdl_, options, &error);
    ASSERT_NE(screen_, nullptr) << error;
  }
  void TearDown() override {
    screen_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  // Every pixel of the window: black around the screen's place; inside it, at a whole
  // multiple, each line of the renderer with each dot as wide as the multiple; scaled down,
  // a dot from next to where the scaling puts it (SDL rounds its steps its own way).
  void ExpectShown(const VgaTextRenderer& renderer, PixelSize expected_size) {
    PixelSize size;
    const std::vector<std::uint32_t> shown = screen_->ReadPixels(&size);
    ASSERT_EQ(size, expected_size);
    ASSERT_EQ(renderer.row_lines(), GetParam().row_lines);
    const PixelRect place = PlaceScreen(GetParam().aspect, size).rect;
    const bool whole = place.width % kScreenWidthPixels == 0;
    if (whole) {
      ASSERT_EQ(place.height, renderer.height());
    }
    const auto dot = [&](int x, int y) {
      x = std::clamp(x, 0, kScreenWidthPixels - 1);
      y = std::clamp(y, 0, renderer.height() - 1);
      return renderer.pixels()[y * kScreenWidthPixels + x] & kRgbMask;
    };
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const std::uint32_t pixel =
            shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                  static_cast<std::size_t>(x)];
        const bool inside =
            x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
        if (!inside) {
          ASSERT_EQ(pixel, 0u) << "at " << x << "," << y;
          continue;
        }
        const int dot_x = (x - place.x) * kScreenWidthPixels / place.width;
        const int dot_y = (y - place.y) * renderer.height() / place.height;
        if (whole) {
          ASSERT_EQ(pixel, dot(dot_x, dot_y)) << "at " << x << "," << y;
          continue;
        }
        std::set<std::uint32_t> near;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx)
            near.insert(dot(dot_x + dx, dot_y + dy));
        }
        ASSERT_TRUE(near.contains(pixel)) << "at " << x << "," << y;
      }
    }
  }

  const SdlVideoLibrary* sdl_ = nullptr;
  std::unique_ptr<SdlScreen> screen_;
};

TEST_P(SdlScreenTest, ShowsThePaintedScreenScaledAndLetterboxed) {
  VgaTextRenderer renderer(kVgaFont8x16);
  FakeFrame frame;
  frame.PutText(1, 1, "Scribomata", 0x1E);
  frame.Put(25, 80, 0xDB, 0x4F);
  frame.Put(13, 40, 0xC4, 0x0A);
  frame.cursor_row = 2;
  frame.cursor_column = 1;
  renderer.Update(frame);

  sdl_->SetWindowSize(screen_->window(), GetParam().size.width, GetParam().size.height);
  EXPECT_TRUE(screen_->Show(renderer));
  ExpectShown(renderer, GetParam().size);

  // One cell changes: only its part is drawn again, at its place.
  frame.Put(7, 33, '@', 0x4E);
  renderer.Update(frame);
  EXPECT_TRUE(screen_->Show(renderer));
  ExpectShown(renderer, GetParam().size);

  // Nothing new: nothing presented.
  EXPECT_FALSE(screen_->Show(renderer));

  // An exposed window is drawn whole again.
  screen_->Invalidate();
  EXPECT_TRUE(screen_->Show(renderer));
  ExpectShown(renderer, GetParam().size);
}

constexpr ScreenAspect kSquare = ScreenAspect::kSquare;
constexpr ScreenAspect kFourThree = ScreenAspect::kFourThree;

INSTANTIATE_TEST_SUITE_P(
    Square, SdlScreenTest,
    ::testing::Values(WindowSizeCase{"DotForDot", kSquare, {720, 400}, 16},
                      WindowSizeCase{"OneWithBlackAround", kSquare, {800, 450}, 16},
                      WindowSizeCase{"Twice", kSquare, {1440, 800}, 32},
                      WindowSizeCase{"TwiceInAWiderWindow", kSquare, {1600, 900}, 32},
                      WindowSizeCase{"ThreeTimesInATallerOne", kSquare, {2160, 1300}, 48},
                      WindowSizeCase{"ScaledDownNarrow", kSquare, {500, 400}, 16},
                      WindowSizeCase{"ScaledDownFlat", kSquare, {700, 300}, 16}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FourThree, SdlScreenTest,
    ::testing::Values(WindowSizeCase{"Once", kFourThree, {720, 550}, 22},
                      WindowSizeCase{"OnceWithBlackAround", kFourThree, {1024, 768}, 22},
                      WindowSizeCase{"Twice", kFourThree, {1440, 1075}, 43},
                      WindowSizeCase{"TwiceInAWiderWindow", kFourThree, {1920, 1080}, 43},
                      WindowSizeCase{"ScaledDownToVga", kFourThree, {640, 480}, 22},
                      WindowSizeCase{"ScaledDownFlat", kFourThree, {720, 400}, 22}),
    [](const auto& info) { return std::string(info.param.name); });

// What the window shows of the font at 4:3, dot row against line: the renderer's own lines
// are not taken on trust here.
TEST(SdlScreenFourThreeTest, EachLineShowsItsDotRowOfTheFont) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const SdlVideoLibrary* sdl = LoadSdlVideoLibrary();
  ASSERT_NE(sdl, nullptr) << "libSDL2 could not be loaded";
  std::string error;
  std::unique_ptr<SdlScreen> screen = SdlScreen::Open(*sdl, {}, &error);
  ASSERT_NE(screen, nullptr) << error;
  sdl->SetWindowSize(screen->window(), 1440, 1075);
  VgaTextRenderer renderer(kVgaFont8x16);
  FakeFrame frame;
  frame.PutText(1, 1, "AgW", 0x0F);
  frame.cursor_row = 0;
  renderer.Update(frame);
  ASSERT_TRUE(screen->Show(renderer));
  PixelSize size;
  const std::vector<std::uint32_t> shown = screen->ReadPixels(&size);
  ASSERT_EQ(size, (PixelSize{1440, 1075}));
  // The lines of each dot row at 43 lines a text row: three, three, three, two, ...
  const std::vector<int> lines_of_row = {3, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2};
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  int line = 0;
  for (int dot_row = 0; dot_row < kGlyphRows; ++dot_row) {
    for (int repeat = 0; repeat < lines_of_row[static_cast<std::size_t>(dot_row)];
         ++repeat, ++line) {
      for (int column = 0; column < 3; ++column) {
        const std::uint8_t dots =
            kVgaFont8x16[static_cast<std::size_t>(frame.Row(1)[column].code) * kGlyphRows +
                         static_cast<std::size_t>(dot_row)];
        for (int x = 0; x < 2 * kCellWidth; ++x) {
          const int dot = x / 2;
          const bool on = dot < kGlyphWidth && (dots & (0x80 >> dot)) != 0;
          const int at = (column * 2 * kCellWidth) + x;
          ASSERT_EQ(shown[(static_cast<std::size_t>(line) * 1440) + static_cast<std::size_t>(at)],
                    on ? kWhite : 0u)
              << "dot row " << dot_row << ", line " << line << ", column " << column;
        }
      }
    }
  }
  EXPECT_EQ(line, 43);
  screen.reset();
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace host
