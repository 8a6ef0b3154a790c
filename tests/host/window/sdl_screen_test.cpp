#include "host/window/sdl_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "host/window/screen_scaling.h"
#include "host/window/vga_font_8x16.h"
#include "support/fake_frame.h"

namespace host {
namespace {

constexpr std::uint32_t kRgbMask = 0x00FFFFFF;

struct WindowSizeCase {
  const char* name;
  PixelSize size;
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
    screen_ = SdlScreen::Open(*sdl_, {}, &error);
    ASSERT_NE(screen_, nullptr) << error;
  }
  void TearDown() override {
    screen_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  // Every pixel of the window: black around the screen's place; inside it, at a whole
  // multiple, each dot as a square of that size; scaled down, a dot from next to where the
  // scaling puts it (SDL rounds its steps its own way).
  void ExpectShown(const VgaTextRenderer& renderer, PixelSize expected_size) {
    PixelSize size;
    const std::vector<std::uint32_t> shown = screen_->ReadPixels(&size);
    ASSERT_EQ(size, expected_size);
    const PixelRect place = ScreenRect(size);
    const bool whole = place.width % kScreenWidthPixels == 0;
    const auto dot = [&](int x, int y) {
      x = std::clamp(x, 0, kScreenWidthPixels - 1);
      y = std::clamp(y, 0, kScreenHeightPixels - 1);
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
        const int dot_y = (y - place.y) * kScreenHeightPixels / place.height;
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

INSTANTIATE_TEST_SUITE_P(Sizes, SdlScreenTest,
                         ::testing::Values(WindowSizeCase{"DotForDot", {720, 400}},
                                           WindowSizeCase{"OneWithBlackAround", {800, 450}},
                                           WindowSizeCase{"Twice", {1440, 800}},
                                           WindowSizeCase{"TwiceInAWiderWindow", {1600, 900}},
                                           WindowSizeCase{"ThreeTimesInATallerOne", {2160, 1300}},
                                           WindowSizeCase{"ScaledDownNarrow", {500, 400}},
                                           WindowSizeCase{"ScaledDownFlat", {700, 300}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
