// A settings file's text as the reader splits it: which lines are settings, what their names
// and values are, and the first line that is none.
#include "settings_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using command_line::ReadSettingsText;
using command_line::Setting;
using command_line::SettingsText;

// Feeds whole texts to ReadSettingsText and compares the settings it splits out, each with its
// line number, name and value. Reading stops at the first line that is no setting, so a case can
// expect both the settings before that line and the line's number and complaint. The texts are
// plain strings, so no file is touched here.
struct ReadCase {
  const char* name;
  std::string text;
  std::vector<Setting> settings;
  // Lines count from 1, so 0 says that no line was bad; the complaint is then empty too.
  int bad_line = 0;
  std::string complaint = {};
};

void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class SettingsTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsTextTest, ReadsTheSettingsUpToTheFirstBadLine) {
  const ReadCase& c = GetParam();
  const SettingsText read = ReadSettingsText(c.text);
  // This has to stop the test on a mismatch, because the loop below indexes both lists up to the
  // expected size.
  ASSERT_EQ(read.settings.size(), c.settings.size());
  for (std::size_t i = 0; i < c.settings.size(); ++i) {
    EXPECT_EQ(read.settings[i].line, c.settings[i].line) << "setting " << i;
    EXPECT_EQ(read.settings[i].name, c.settings[i].name) << "setting " << i;
    EXPECT_EQ(read.settings[i].value, c.settings[i].value) << "setting " << i;
  }
  EXPECT_EQ(read.bad_line, c.bad_line);
  EXPECT_EQ(read.complaint, c.complaint);
}

// Starts with the closing quote: a case puts the opening quote and the line's text before it, as
// in "'window" + kNotASetting.
constexpr const char* kNotASetting = "' is not a setting (a setting is a line name = value)";

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsTextTest,
    ::testing::Values(
        ReadCase{"Empty", "", {}}, ReadCase{"OneLine", "volume = 50\n", {{1, "volume", "50"}}},
        ReadCase{"LastLineWithoutItsEnd", "card = none", {{1, "card", "none"}}},
        ReadCase{"NoBlanks", "volume=50", {{1, "volume", "50"}}},
        ReadCase{"BlanksAndTabsAround", " \tvolume \t=\t 50 \t\n", {{1, "volume", "50"}}},
        ReadCase{"CrLfLineEnds",
                 "window = yes\r\nvolume = 5\r\n",
                 {{1, "window", "yes"}, {2, "volume", "5"}}},
        ReadCase{"CommentsAndBlankLinesCount",
                 "# my settings\n\n   \n\t# indented comment\nwindow = no\n",
                 {{5, "window", "no"}}},
        // Only the first '=' divides; a '#' after the name is part of the value.
        ReadCase{"ValueHoldsAnEqualsSign", "audio = wav:a=b.wav", {{1, "audio", "wav:a=b.wav"}}},
        ReadCase{"ValueHoldsAHash", "volume = 50 # quiet", {{1, "volume", "50 # quiet"}}},
        ReadCase{"ValueWithInnerBlanks",
                 "clips = /home/ann/my sounds \n",
                 {{1, "clips", "/home/ann/my sounds"}}},
        ReadCase{"EmptyValue", "window =\n", {{1, "window", ""}}},
        ReadCase{"SameNameTwiceInOrder",
                 "volume = 1\nvolume = 2\n",
                 {{1, "volume", "1"}, {2, "volume", "2"}}},
        // The reader knows no names: that is the command line's business.
        ReadCase{"UnknownNamesAreRead", "colour = 12", {{1, "colour", "12"}}},
        ReadCase{"NoEqualsSign",
                 "volume = 5\nwindow\nvolume = 6\n",
                 {{1, "volume", "5"}},
                 2,
                 "'window" + std::string(kNotASetting)},
        ReadCase{"NoName", "\n = 5\n", {}, 2, "'= 5" + std::string(kNotASetting)},
        // A control character in a complaint would act on the terminal it is shown on.
        ReadCase{"ControlCharactersShownAsQuestionMarks",
                 "\x1b[2J\x7f",
                 {},
                 1,
                 "'?[2J?" + std::string(kNotASetting)},
        ReadCase{"LoneCrLineEnds",
                 "volume = 5\rwindow = yes\r\rcard = none",
                 {{1, "volume", "5"}, {2, "window", "yes"}, {4, "card", "none"}}},
        ReadCase{"LfCrIsTwoLineEnds",
                 "volume = 5\n\rwindow = yes\n",
                 {{1, "volume", "5"}, {3, "window", "yes"}}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

}  // namespace
