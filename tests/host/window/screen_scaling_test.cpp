/*
 * Two tables fix how the 720 x 400 picture is fitted to the pixels at hand. ScreenRect places it
 * within a drawable, at the largest whole multiple or shrunk in its own shape when not even one
 * fits. InitialWindowSize picks the window for a display and never goes below one multiple.
 */
#include "host/window/screen_scaling.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct RectCase {
  const char* name;
  PixelSize drawable;
  PixelRect screen;
};

class ScreenRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(ScreenRectTest, LargestWholeMultipleCentredOrTheShapeWhenSmaller) {
  EXPECT_EQ(ScreenRect(GetParam().drawable), GetParam().screen);
}

// Rectangles are x, y, width, height. FullHd fits twice, leaving (1920 - 1440) / 2 = 240 at the
// left and 140 above. Odd margins round down: 1439 - 720 = 719 gives 359. When shrinking, the
// tighter side decides and the other is rounded down: 640 wide gives 355 high, and 399 high gives
// 718 wide. A size without area gives an empty rectangle.
INSTANTIATE_TEST_SUITE_P(
    Drawables, ScreenRectTest,
    ::testing::Values(RectCase{"Exact", {720, 400}, {0, 0, 720, 400}},
                      RectCase{"ExactDouble", {1440, 800}, {0, 0, 1440, 800}},
                      RectCase{"FullHd", {1920, 1080}, {240, 140, 1440, 800}},
                      RectCase{"Qhd", {2560, 1440}, {200, 120, 2160, 1200}},
                      RectCase{"UhdLaptop", {3840, 2100}, {120, 50, 3600, 2000}},
                      RectCase{"WideBand", {1920, 400}, {600, 0, 720, 400}},
                      RectCase{"JustShortOfDouble", {1439, 900}, {359, 250, 720, 400}},
                      RectCase{"TallNarrow", {720, 1200}, {0, 400, 720, 400}},
                      RectCase{"SmallerNarrow", {640, 480}, {0, 62, 640, 355}},
                      RectCase{"SmallerWide", {720, 399}, {1, 0, 718, 399}},
                      RectCase{"SmallerExactShape", {360, 200}, {0, 0, 360, 200}},
                      RectCase{"Empty", {0, 0}, {}}, RectCase{"NoWidth", {0, 300}, {}},
                      RectCase{"Negative", {-5, 10}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  PixelSize usable;
  PixelSize window;
};

class InitialWindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(InitialWindowSizeTest, LargestWholeMultipleThatFitsAndAtLeastOne) {
  EXPECT_EQ(InitialWindowSize(GetParam().usable), GetParam().window);
}

// In HeightDecides the width would take five multiples, but 1199 / 400 allows two. TooSmall and
// Unknown still get 720 x 400, even where that exceeds the usable area.
INSTANTIATE_TEST_SUITE_P(Displays, InitialWindowSizeTest,
                         ::testing::Values(SizeCase{"FullHd", {1920, 1050}, {1440, 800}},
                                           SizeCase{"Laptop", {1366, 738}, {720, 400}},
                                           SizeCase{"Qhd", {2560, 1410}, {2160, 1200}},
                                           SizeCase{"HeightDecides", {3840, 1199}, {1440, 800}},
                                           SizeCase{"TooSmall", {640, 480}, {720, 400}},
                                           SizeCase{"Unknown", {0, 0}, {720, 400}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
