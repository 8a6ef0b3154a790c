#include "host/window/sdl_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_frame.h"
#include "host/window/screen_scaling.h"
#include "host/window/vga_font_8x16.h"

namespace host {
namespace {

constexpr std::uint32_t kRgbMask = 0x00FFFFFF;

// SDL's window without a display: the offscreen video driver and the software renderer,
// which draws exactly what it is given.
class SdlScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    sdl_ = LoadSdlVideoLibrary();
    ASSERT_NE(sdl_, nullptr) << "libSDL2 could not be loaded";
    std::string error;
    screen_ = SdlScreen::Open(*sdl_, {}, &error);
    ASSERT_NE(screen_, nullptr) << error;
  }
  void TearDown() override {
    screen_.reset();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_RENDER_DRIVER");
  }

  void Resize(int width, int height) {
    sdl_->SetWindowSize(screen_->window(), width, height);
  }

  // Every pixel of the window: the screen's dots, each as a square of `scale`, at the
  // place the scaling gives; black around them.
  void ExpectShown(const VgaTextRenderer& renderer, PixelSize expected_size) {
    PixelSize size;
    const std::vector<std::uint32_t> shown = screen_->ReadPixels(&size);
    ASSERT_EQ(size, expected_size);
    const PixelRect place = ScreenRect(size);
    const int scale = place.width / kScreenWidthPixels;
    ASSERT_GE(scale, 1);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const bool inside = x >= place.x && x < place.x + place.width && y >= place.y &&
                            y < place.y + place.height;
        const std::uint32_t expected =
            inside ? renderer.pixels()[((y - place.y) / scale) * kScreenWidthPixels +
                                       (x - place.x) / scale] &
                         kRgbMask
                   : 0;
        ASSERT_EQ(shown[static_cast<std::size_t>(y * size.width + x)], expected)
            << "at " << x << "," << y;
      }
    }
  }

  const SdlVideoLibrary* sdl_ = nullptr;
  std::unique_ptr<SdlScreen> screen_;
};

TEST_F(SdlScreenTest, ShowsThePaintedScreenScaledAndLetterboxed) {
  VgaTextRenderer renderer(kVgaFont8x16);
  FakeFrame frame;
  frame.PutText(1, 1, "Scribomata", 0x1E);
  frame.Put(25, 80, 0xDB, 0x4F);
  frame.Put(13, 40, 0xC4, 0x0A);
  frame.cursor_row = 2;
  frame.cursor_column = 1;
  renderer.Update(frame);

  Resize(800, 450);
  screen_->Show(renderer);
  ExpectShown(renderer, {800, 450});

  // One cell changes: only its part is uploaded, at its place.
  frame.Put(7, 33, '@', 0x4E);
  renderer.Update(frame);
  screen_->Show(renderer);
  ExpectShown(renderer, {800, 450});

  Resize(1600, 900);
  screen_->Show(renderer);
  ExpectShown(renderer, {1600, 900});
}

}  // namespace
}  // namespace host
