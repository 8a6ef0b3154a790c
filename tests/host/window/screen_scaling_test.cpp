/*
 * Checks the arithmetic that fits a text screen of 720 dots by 25 rows into a window, with square
 * dots or in a 4:3 shape. RowLines picks how many lines a text row takes at a scale, ScreenSize
 * builds the whole picture from that, and FontRowOfLine spreads the font's 16 dot rows over those
 * lines. PlaceScreen centres the largest whole multiple in a drawable area and InitialWindowSize
 * picks a first window; both shrink the picture in its shape when even one times does not fit.
 */
#include "host/window/screen_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace host {
namespace {

constexpr ScreenAspect kFourThree = ScreenAspect::kFourThree;
constexpr ScreenAspect kSquare = ScreenAspect::kSquare;

// The height is always 25 times row_lines. For 4:3 the ideal is 720 * 3 / 4 / 25 = 21.6 lines per
// scale step, taken to the nearest whole: 22, 43 (from 43.2), 65 (from 64.8) and 86 (from 86.4).
struct SizeAtScaleCase {
  const char* name;
  ScreenAspect aspect;
  int scale;
  int row_lines;
  PixelSize size;
};

class ScreenSizeTest : public ::testing::TestWithParam<SizeAtScaleCase> {};

TEST_P(ScreenSizeTest, EachTextRowTheSameWholeNumberOfLines) {
  EXPECT_EQ(RowLines(GetParam().aspect, GetParam().scale), GetParam().row_lines);
  EXPECT_EQ(ScreenSize(GetParam().aspect, GetParam().scale), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ScreenSizeTest,
    ::testing::Values(SizeAtScaleCase{"FourThreeOnce", kFourThree, 1, 22, {720, 550}},
                      SizeAtScaleCase{"FourThreeTwice", kFourThree, 2, 43, {1440, 1075}},
                      SizeAtScaleCase{"FourThreeThrice", kFourThree, 3, 65, {2160, 1625}},
                      SizeAtScaleCase{"FourThreeFourTimes", kFourThree, 4, 86, {2880, 2150}},
                      SizeAtScaleCase{"SquareOnce", kSquare, 1, 16, {720, 400}},
                      SizeAtScaleCase{"SquareTwice", kSquare, 2, 32, {1440, 800}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 4:3 shape at every scale a screen can have: within 2 % of a 4:3 area.
TEST(ScreenSizeTest, FourThreeFillsAFourThreeAreaWithinTwoPercent) {
  for (int scale = 1; scale <= 10; ++scale) {
    const PixelSize size = ScreenSize(kFourThree, scale);
    // The largest deviation is at scale 1: 550 lines against an ideal 540, about 1.9 %.
    const double four_three_height = size.width * 3.0 / 4.0;
    EXPECT_LE(std::abs(size.height / four_three_height - 1), 0.02) << "at " << scale << " times";
  }
}

// The lines of a text row that show each of the font's dot rows.
std::vector<int> LinesOfEachDotRow(int row_lines) {
  std::vector<int> lines(kGlyphRows, 0);
  int previous = 0;
  for (int line = 0; line < row_lines; ++line) {
    const int dot_row = FontRowOfLine(line, row_lines);
    // The dot rows must never run backwards down the text row, or the glyph would appear shuffled
    // although the counts were right.
    EXPECT_GE(dot_row, previous) << "line " << line << " of " << row_lines;
    previous = dot_row;
    // at() throws for a dot row outside 0 to 15 instead of writing past the counts.
    ++lines.at(static_cast<std::size_t>(dot_row));
  }
  return lines;
}

TEST(FontRowOfLineTest, TwentyTwoLinesShowSixDotRowsTwice) {
  EXPECT_EQ(LinesOfEachDotRow(22),
            (std::vector<int>{2, 1, 2, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 2, 1, 1}));
}

// 43 is 2 * 16 + 11, so each row shows twice and eleven of them once more.
TEST(FontRowOfLineTest, FortyThreeLinesShowElevenDotRowsThreeTimes) {
  EXPECT_EQ(LinesOfEachDotRow(43),
            (std::vector<int>{3, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2}));
}

TEST(FontRowOfLineTest, SquareDotsShowEachRowAsOftenAsTheScale) {
  for (int scale = 1; scale <= 4; ++scale)
    EXPECT_EQ(LinesOfEachDotRow(kGlyphRows * scale), std::vector<int>(kGlyphRows, scale));
}

// Every row at least once, none more than once beyond the others, at any height.
TEST(FontRowOfLineTest, EveryDotRowShowsAndTheRepeatsAreSpreadEvenly) {
  for (int row_lines = kGlyphRows; row_lines <= 8 * kGlyphRows; ++row_lines) {
    for (const int lines : LinesOfEachDotRow(row_lines)) {
      // The bounds are the average rounded down and up: 1 and 2 for 22 lines, but 2 and 2 for 32,
      // where no row may differ.
      EXPECT_GE(lines, row_lines / kGlyphRows) << row_lines;
      EXPECT_LE(lines, (row_lines + kGlyphRows - 1) / kGlyphRows) << row_lines;
    }
  }
}

// A place holds the rectangle (x, y, width, height), the whole scale and the lines of a text row.
// Scale 0 marks a picture shrunk below one times; its row lines stay those of scale 1.
struct PlaceCase {
  const char* name;
  ScreenAspect aspect;
  PixelSize drawable;
  ScreenPlace place;
};

class PlaceScreenTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceScreenTest, LargestWholeMultipleCentredOrTheShapeWhenSmaller) {
  EXPECT_EQ(PlaceScreen(GetParam().aspect, GetParam().drawable), GetParam().place);
}

// Centring rounds down: at 1920 x 1080 the doubled picture leaves 5 lines, so y is 2. A shrunk
// side rounds down too: 480 lines give 480 * 720 / 550 = 628 dots, and x is (640 - 628) / 2 = 6.
// An empty area gives a default place.
INSTANTIATE_TEST_SUITE_P(
    FourThree, PlaceScreenTest,
    ::testing::Values(
        PlaceCase{"Exact", kFourThree, {720, 550}, {{0, 0, 720, 550}, 1, 22}},
        PlaceCase{"Xga", kFourThree, {1024, 768}, {{152, 109, 720, 550}, 1, 22}},
        PlaceCase{"FullHd", kFourThree, {1920, 1080}, {{240, 2, 1440, 1075}, 2, 43}},
        PlaceCase{"JustShortOfTwice", kFourThree, {1440, 1074}, {{360, 262, 720, 550}, 1, 22}},
        PlaceCase{"Qhd", kFourThree, {2560, 1440}, {{560, 182, 1440, 1075}, 2, 43}},
        PlaceCase{"Uhd", kFourThree, {3840, 2160}, {{480, 5, 2880, 2150}, 4, 86}},
        PlaceCase{"Vga", kFourThree, {640, 480}, {{6, 0, 628, 480}, 0, 22}},
        PlaceCase{"SmallerNarrow", kFourThree, {360, 550}, {{0, 137, 360, 275}, 0, 22}},
        PlaceCase{"SquareDotsSizeIsTooFlat", kFourThree, {720, 400}, {{98, 0, 523, 400}, 0, 22}},
        PlaceCase{"Empty", kFourThree, {0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Either side can limit the scale: 1439 dots, one short of 1440, keep it at 1. At 640 x 480 the
// width decides, with 640 * 400 / 720 = 355 lines and y at 62. A zero or negative side gives the
// default place.
INSTANTIATE_TEST_SUITE_P(
    Square, PlaceScreenTest,
    ::testing::Values(
        PlaceCase{"Exact", kSquare, {720, 400}, {{0, 0, 720, 400}, 1, 16}},
        PlaceCase{"ExactDouble", kSquare, {1440, 800}, {{0, 0, 1440, 800}, 2, 32}},
        PlaceCase{"FullHd", kSquare, {1920, 1080}, {{240, 140, 1440, 800}, 2, 32}},
        PlaceCase{"Qhd", kSquare, {2560, 1440}, {{200, 120, 2160, 1200}, 3, 48}},
        PlaceCase{"UhdLaptop", kSquare, {3840, 2100}, {{120, 50, 3600, 2000}, 5, 80}},
        PlaceCase{"WideBand", kSquare, {1920, 400}, {{600, 0, 720, 400}, 1, 16}},
        PlaceCase{"JustShortOfDouble", kSquare, {1439, 900}, {{359, 250, 720, 400}, 1, 16}},
        PlaceCase{"TallNarrow", kSquare, {720, 1200}, {{0, 400, 720, 400}, 1, 16}},
        PlaceCase{"SmallerNarrow", kSquare, {640, 480}, {{0, 62, 640, 355}, 0, 16}},
        PlaceCase{"SmallerWide", kSquare, {720, 399}, {{1, 0, 718, 399}, 0, 16}},
        PlaceCase{"SmallerExactShape", kSquare, {360, 200}, {{0, 0, 360, 200}, 0, 16}},
        PlaceCase{"Empty", kSquare, {0, 0}, {}}, PlaceCase{"NoWidth", kSquare, {0, 300}, {}},
        PlaceCase{"Negative", kSquare, {-5, 10}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  ScreenAspect aspect;
  PixelSize usable;
  PixelSize window;
};

class InitialWindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(InitialWindowSizeTest, LargestWholeMultipleThatFitsOrSmallerInItsShape) {
  EXPECT_EQ(InitialWindowSize(GetParam().aspect, GetParam().usable), GetParam().window);
}

// An unknown display, given as 0 x 0, gets the picture at one times, where PlaceScreen would give
// an empty place. At 1920 x 1050 the shapes part: doubled 4:3 needs 1075 lines and stays single,
// while square dots need 800 and double. A height of 1199 is one line short of three times 400.
INSTANTIATE_TEST_SUITE_P(
    Displays, InitialWindowSizeTest,
    ::testing::Values(SizeCase{"FourThreeFullHd", kFourThree, {1920, 1050}, {720, 550}},
                      SizeCase{"FourThreeQhd", kFourThree, {2560, 1410}, {1440, 1075}},
                      SizeCase{"FourThreeVga", kFourThree, {640, 480}, {628, 480}},
                      SizeCase{"FourThreeUnknown", kFourThree, {0, 0}, {720, 550}},
                      SizeCase{"SquareFullHd", kSquare, {1920, 1050}, {1440, 800}},
                      SizeCase{"SquareLaptop", kSquare, {1366, 738}, {720, 400}},
                      SizeCase{"SquareQhd", kSquare, {2560, 1410}, {2160, 1200}},
                      SizeCase{"SquareHeightDecides", kSquare, {3840, 1199}, {1440, 800}},
                      SizeCase{"SquareVga", kSquare, {640, 480}, {640, 355}},
                      SizeCase{"SquareUnknown", kSquare, {0, 0}, {720, 400}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
