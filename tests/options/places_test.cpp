// Where the settings and the user's own clips are looked for, from the environment.
#include "places.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

using command_line::Places;
using command_line::PlacesFrom;

// Checks, from a table of cases, how PlacesFrom turns environment variables into the paths of the
// two settings files and the folder of the user's own clips. Each case carries a small map as its
// environment, and the test hands PlacesFrom a lookup over that map, so no case has to change the
// process's own variables. The two user paths are compared with the case, and the system path with
// one constant. An empty expected path means that the environment gave no usable base directory
// for it.
struct PlacesCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::string user_settings;
  std::string own_clip_dir;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlacesCase. A failure then shows the case's name.
void PrintTo(const PlacesCase& c, std::ostream* out) {
  *out << c.name;
}

class PlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(PlacesTest, FollowTheBaseDirectories) {
  const PlacesCase& c = GetParam();
  // A name missing from the map gives nullopt, while a variable set to "" gives an empty string.
  // NoHomeAtAll and EmptyHome therefore feed PlacesFrom different input, though both expect empty
  // paths.
  const Places places = PlacesFrom([&](const char* name) -> std::optional<std::string> {
    const auto found = c.environment.find(name);
    return found == c.environment.end() ? std::nullopt : std::optional(found->second);
  });
  EXPECT_EQ(places.system_settings, "/etc/scribomata.conf");
  EXPECT_EQ(places.user_settings, c.user_settings);
  EXPECT_EQ(places.own_clip_dir, c.own_clip_dir);
}

// The last argument makes each case's name part of its test name, so names must be unique and made
// of letters and digits. The two paths are settled separately: with XDG_DATA_HOME alone the clip
// folder is known and the settings path stays empty.
INSTANTIATE_TEST_SUITE_P(
    Environments, PlacesTest,
    ::testing::Values(
        PlacesCase{"HomeAlone",
                   {{"HOME", "/home/ann"}},
                   "/home/ann/.config/scribomata/scribomata.conf",
                   "/home/ann/.local/share/scribomata/clips"},
        PlacesCase{"BaseDirectoriesSet",
                   {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
                   "/cfg/scribomata/scribomata.conf",
                   "/data/scribomata/clips"},
        PlacesCase{"BaseDirectoriesWithoutAHome",
                   {{"XDG_CONFIG_HOME", "/cfg/"}, {"XDG_DATA_HOME", "/data/"}},
                   "/cfg/scribomata/scribomata.conf",
                   "/data/scribomata/clips"},
        PlacesCase{"HomeWithATrailingSeparator",
                   {{"HOME", "/"}},
                   "/.config/scribomata/scribomata.conf",
                   "/.local/share/scribomata/clips"},
        // The conventions ignore an empty or a relative base directory.
        PlacesCase{"EmptyBaseDirectories",
                   {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}},
                   "/home/ann/.config/scribomata/scribomata.conf",
                   "/home/ann/.local/share/scribomata/clips"},
        PlacesCase{"RelativeBaseDirectories",
                   {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./d"}},
                   "/home/ann/.config/scribomata/scribomata.conf",
                   "/home/ann/.local/share/scribomata/clips"},
        PlacesCase{"NoHomeAtAll", {}, "", ""}, PlacesCase{"EmptyHome", {{"HOME", ""}}, "", ""},
        PlacesCase{"RelativeHome", {{"HOME", "home/ann"}}, "", ""},
        PlacesCase{"OneSetTheOtherWithoutAHome",
                   {{"XDG_DATA_HOME", "/data"}},
                   "",
                   "/data/scribomata/clips"}),
    [](const ::testing::TestParamInfo<PlacesCase>& info) { return info.param.name; });

}  // namespace
