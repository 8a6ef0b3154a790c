/*
 * Feeds driver names and display settings to three functions that judge which SDL video driver is
 * in use and word the failure when no display works. The settings are passed as arguments and no
 * environment variable is touched, so the tests don't depend on each other's order.
 */
#include "host/window/video_driver.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct DriverCase {
  const char* name;
  // The driver SDL ended up with, which may differ from the one requested.
  const char* driver;
  const char* requested;  // SDL_VIDEODRIVER
  bool shows_nothing;
};

class ShowsNothingTest : public ::testing::TestWithParam<DriverCase> {};

// A driver without a visible window counts as showing nothing unless the request names it, since
// then it was wanted.
TEST_P(ShowsNothingTest, OffscreenAndDummyOnlyWhereAskedFor) {
  EXPECT_EQ(ShowsNothing(GetParam().driver, GetParam().requested), GetParam().shows_nothing);
}

// A null request stands for an unset variable, and an empty one counts the same. Names match whole
// and in any letter case, at any place in a comma-separated list: "offscreen2" does not ask for
// "offscreen". Real drivers pass without being asked for.
INSTANTIATE_TEST_SUITE_P(
    Drivers, ShowsNothingTest,
    ::testing::Values(DriverCase{"OffscreenFallenBackTo", "offscreen", nullptr, true},
                      DriverCase{"DummyFallenBackTo", "dummy", nullptr, true},
                      DriverCase{"OffscreenAskedFor", "offscreen", "offscreen", false},
                      DriverCase{"DummyAskedFor", "dummy", "dummy", false},
                      DriverCase{"AskedForInAnyCase", "offscreen", "OffScreen", false},
                      DriverCase{"AskedForInAList", "offscreen", "wayland,x11,offscreen", false},
                      DriverCase{"AnotherAskedFor", "offscreen", "x11,wayland", true},
                      DriverCase{"ANameThatOnlyBeginsAlike", "offscreen", "offscreen2", true},
                      DriverCase{"EmptyAsking", "offscreen", "", true},
                      DriverCase{"X11", "x11", nullptr, false},
                      DriverCase{"Wayland", "wayland", nullptr, false},
                      DriverCase{"KmsOnTheConsole", "KMSDRM", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HasWindowImageTest, X11HasWaylandDrawsThroughATexture) {
  EXPECT_TRUE(HasWindowImage("x11"));
  EXPECT_TRUE(HasWindowImage("offscreen"));
  EXPECT_FALSE(HasWindowImage("wayland"));
  EXPECT_FALSE(HasWindowImage("KMSDRM"));
}

// A null or empty display value means that display was not set, so the message leaves it out.
struct ReasonCase {
  const char* name;
  const char* display;
  const char* wayland_display;
  const char* reason;
};

class UnusableDisplayReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(UnusableDisplayReasonTest, NamesEachDisplayThatCouldNotBeUsed) {
  // The third argument is the driver SDL fell back to, and its name appears in the closing
  // brackets.
  EXPECT_EQ(UnusableDisplayReason(GetParam().display, GetParam().wayland_display, "offscreen"),
            GetParam().reason);
}

// With both set, the X part comes first, a semicolon joins the two, and the note on SDL's driver
// follows once at the end.
INSTANTIATE_TEST_SUITE_P(
    Variables, UnusableDisplayReasonTest,
    ::testing::Values(
        ReasonCase{"X", ":99", nullptr,
                   "the X display ':99' (DISPLAY) cannot be opened: no X server answers there, "
                   "or it refuses this user (SDL found only its offscreen driver, which shows "
                   "nothing)"},
        ReasonCase{"Wayland", "", "wayland-7",
                   "the Wayland display 'wayland-7' (WAYLAND_DISPLAY) cannot be reached: no "
                   "compositor answers there (SDL found only its offscreen driver, which shows "
                   "nothing)"},
        ReasonCase{"Both", "garbage", "wayland-7",
                   "the X display 'garbage' (DISPLAY) cannot be opened: no X server answers "
                   "there, or it refuses this user; the Wayland display 'wayland-7' "
                   "(WAYLAND_DISPLAY) cannot be reached: no compositor answers there (SDL found "
                   "only its offscreen driver, which shows nothing)"},
        ReasonCase{"Neither", nullptr, nullptr,
                   "no display can be used (SDL found only its offscreen driver, which shows "
                   "nothing)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
