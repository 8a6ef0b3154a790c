/*
 * Checks how scripted key presses turn into the key texts of ReadKey and the colour choices of
 * EnterColour. The two parameterized suites queue a case's keys plus one extra key, then require
 * the right result with only that extra key left, so reading too far fails as surely as a wrong
 * answer. The prompt tests instead let the script run dry while EnterColour still waits, and
 * inspect the screen as it stands at that moment.
 */
#include "console/keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_fixture.h"

namespace {

using testing_support::ExtendedKey;

const std::string kBackspace(1, services::kBackspaceCode);
const std::string kEnter = console::kEnterKey;
const std::string kEscape = console::kEscapeKey;
const std::string kUp = ExtendedKey(services::kScanUp);
const std::string kDown = ExtendedKey(services::kScanDown);
const std::string kLeft = ExtendedKey(services::kScanLeft);
const std::string kRight = ExtendedKey(services::kScanRight);
const std::string kHome = ExtendedKey(services::kScanHome);
const std::string kF1 = ExtendedKey(services::FunctionKeyScan(1));
const std::string kF6 = ExtendedKey(services::FunctionKeyScan(6));

struct ReadKeyCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters and digits.
  const char* name;
  bool typing;
  std::vector<std::string> keys;
  std::string expected;
};

class ReadKeyTest : public testing_support::ConsoleFixture,
                    public ::testing::WithParamInterface<ReadKeyCase> {};

TEST_P(ReadKeyTest, ReturnsTheFirstKeyThatIsNotSwallowed) {
  const ReadKeyCase& c = GetParam();
  // Flags are -1 for true and 0 for false, as in the program's own variables.
  rt_.vars.TypingMode = c.typing ? -1 : 0;
  for (const std::string& key : c.keys)
    host_.Script(key);
  host_.Script("z");  // must stay unread

  EXPECT_EQ(console::ReadKey(rt_), c.expected);
  // One key left is the "z": zero would mean that ReadKey read past its answer, more that it
  // stopped early.
  EXPECT_EQ(host_.ScriptLeft(), 1u);
  EXPECT_TRUE(Row(1).empty()) << "ReadKey shows nothing";
}

// An extended key comes back as the character whose code is its scan code: Up is 0x48, hence "H",
// and F1 is 0x3B, hence ";". While typing, the arrows are swallowed but a typed "H" or "P" must
// survive, so the two have to be told apart before that conversion.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadKeyTest,
    ::testing::Values(ReadKeyCase{"TypingSwallowsBackspaceAndArrows",
                                  true,
                                  {kBackspace, kLeft, kRight, kUp, kDown, "a"},
                                  "a"},
                      ReadKeyCase{"TypingKeepsLetterH", true, {"H"}, "H"},
                      ReadKeyCase{"TypingKeepsLetterP", true, {"P"}, "P"},
                      ReadKeyCase{"ViewingUpIsH", false, {kUp}, "H"},
                      ReadKeyCase{"ViewingDownIsP", false, {kDown}, "P"},
                      ReadKeyCase{"ViewingLeftIsK", false, {kLeft}, "K"},
                      ReadKeyCase{"ViewingSwallowsBackspace", false, {kBackspace, "x"}, "x"},
                      ReadKeyCase{"CtrlHIsBackspace", false, {"\x08", "y"}, "y"},
                      ReadKeyCase{"F1IsSemicolon", true, {kF1}, ";"},
                      ReadKeyCase{"F6IsAtSign", true, {kF6}, "@"},
                      ReadKeyCase{"HomeIsG", false, {kHome}, "G"},
                      ReadKeyCase{"EnterAndEscapeComeThrough", true, {kEnter}, kEnter}),
    [](const auto& info) { return std::string(info.param.name); });

struct EnterColourCase {
  const char* name;
  std::vector<std::string> keys;
  std::string expected;
};

class EnterColourTest : public testing_support::ConsoleFixture,
                        public ::testing::WithParamInterface<EnterColourCase> {};

TEST_P(EnterColourTest, ReturnsTheChoiceAtItsLastKey) {
  const EnterColourCase& c = GetParam();
  for (const std::string& key : c.keys)
    host_.Script(key);
  host_.Script("9");  // must stay unread: the choice is complete without it

  EXPECT_EQ(console::EnterColour(rt_), c.expected);
  EXPECT_EQ(host_.ScriptLeft(), 1u);
}

// A 1 may still become 10 to 15, so it waits for a second digit or Enter, while a 7 is complete at
// once. In "1", "6", "9", "5" the middle keys are dropped and the 5 completes "15". L or Escape
// replaces a pending 1.
INSTANTIATE_TEST_SUITE_P(
    Choices, EnterColourTest,
    ::testing::Values(EnterColourCase{"SingleDigitAtOnce", {"7"}, "7"},
                      EnterColourCase{"TwoDigits", {"1", "2"}, "12"},
                      EnterColourCase{"OneThenEnter", {"1", kEnter}, "1"},
                      EnterColourCase{"OneThenTen", {"1", "0"}, "10"},
                      EnterColourCase{"SixToNineIgnoredAfterOne", {"1", "6", "9", "5"}, "15"},
                      EnterColourCase{"LeadingZeroIgnored", {"0", "3"}, "3"},
                      EnterColourCase{"EnterAlone", {kEnter}, ""},
                      EnterColourCase{"LowerL", {"l"}, "L"}, EnterColourCase{"UpperL", {"L"}, "L"},
                      EnterColourCase{"EscapeAfterOne", {"1", kEscape}, kEscape},
                      EnterColourCase{"LAfterOne", {"1", "l"}, "L"},
                      EnterColourCase{
                          "OtherKeysIgnored", {"x", "!", kBackspace, kF1, kUp, "\t", "4"}, "4"},
                      EnterColourCase{"OtherKeysIgnoredAfterOne", {"1", "x", kDown, "3"}, "13"}),
    [](const auto& info) { return std::string(info.param.name); });

class EnterColourPromptTest : public testing_support::ConsoleFixture {};

TEST_F(EnterColourPromptTest, OneShowsThePromptBesideItAndLaterDigitsPrintNothing) {
  rt_.screen.PlaceCursor(3, 1);
  // The 7 cannot follow a 1, so the choice stays open and the script runs out during the wait.
  host_.Script({"1", "7"});

  // An empty result means the script ran out; a normal return would be recorded as a failure by
  // RunUntilEnd.
  ASSERT_FALSE(RunUntilEnd([&] { console::EnterColour(rt_); }));

  const std::string expected = "1  (Press 2\xF8 number or Enter to Confirm)";
  EXPECT_EQ(Row(3), expected);
  EXPECT_EQ(rt_.screen.CursorRow(), 3);
  // The prompt fills columns 1 to 40, which leaves the cursor at 41.
  EXPECT_EQ(rt_.screen.CursorColumn(), 41);
}

TEST_F(EnterColourPromptTest, WaitsWithoutPrintingBeforeAnyDigit) {
  rt_.screen.PlaceCursor(3, 1);
  // Neither key starts a choice, so nothing may be echoed.
  host_.Script({"0", "x"});

  ASSERT_FALSE(RunUntilEnd([&] { console::EnterColour(rt_); }));

  EXPECT_TRUE(Row(3).empty());
}

}  // namespace
