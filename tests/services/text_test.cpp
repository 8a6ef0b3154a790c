/*
 * Pins down the text and number helpers of services by their results: reading a number from text,
 * upper-casing, searching, cutting, character codes, blanks and rounding. Number reading and
 * searching run from tables in which each row becomes its own test, and a PrintTo overload makes
 * the row readable in a failure; the other helpers are checked inline. Text positions count from
 * 1, and a search that finds nothing gives 0. The refused arguments are gathered in the last test,
 * which expects a ServiceError. Nothing is shared between the tests, so their order does not
 * matter.
 */
#include "services/text.h"

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/service_error.h"

namespace {

using namespace services;

struct NumericCase {
  std::string text;
  double value;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NumericCase. PrintToString escapes control characters, which keeps a row such as "\t\n 5"
// legible.
void PrintTo(const NumericCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text) << " -> " << c.value;
}

class NumericValueTest : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericValueTest, ReadsTheNumber) {
  // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, so 3.2 and 0.1 need
  // not match bit for bit. It also takes -0 and 0 as equal: the "-0" row says nothing about the
  // sign of zero.
  EXPECT_DOUBLE_EQ(NumericValue(GetParam().text), GetParam().value)
      << "text \"" << GetParam().text << "\"";
}

// A bare & reads octal just as &O does: "&17" is 1 * 8 + 7 = 15, and "&8" is 0 because 8 is no
// octal digit. There is no exponent form, so "1e3" stops at the e and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumericValueTest,
    ::testing::Values(
        // The forms the program reads.
        NumericCase{"&H220", 544}, NumericCase{" 12", 12}, NumericCase{"1x", 1}, NumericCase{"", 0},
        NumericCase{" 3. 2", 3.2}, NumericCase{"12", 12}, NumericCase{"7.5", 7.5},
        NumericCase{"-3", -3}, NumericCase{"+4", 4},
        // Leading blanks are space, tab and LF; CR is not skipped there, but inside a decimal
        // number it is a blank like the others.
        NumericCase{"\t\n 5", 5}, NumericCase{"\r5", 5}, NumericCase{"1\r2", 12},
        NumericCase{"- 3", -3}, NumericCase{"1 2 3", 123}, NumericCase{"1\t.\n5", 1.5},
        // Based numbers.
        NumericCase{"&h1f", 31}, NumericCase{"&HfF", 255}, NumericCase{"&O17", 15},
        NumericCase{"&o17", 15}, NumericCase{"&17", 15}, NumericCase{"&H", 0}, NumericCase{"&", 0},
        NumericCase{"&8", 0}, NumericCase{"&O9", 0},
        NumericCase{"&H2 20", 2},  // a blank ends based digits
        NumericCase{"&H2G", 2}, NumericCase{"\r&H10", 0}, NumericCase{"  &H10", 16},
        NumericCase{"&HFFFF", 65535}, NumericCase{"&H10000", 65536},
        // Where a decimal number stops.
        NumericCase{"x1", 0}, NumericCase{"-", 0}, NumericCase{".", 0}, NumericCase{".5", 0.5},
        NumericCase{"5.", 5}, NumericCase{"1.2.3", 1.2}, NumericCase{"--1", 0},
        NumericCase{"1-2", 1}, NumericCase{"1e3", 1}, NumericCase{"007", 7}, NumericCase{"-0", 0},
        NumericCase{"12,5", 12}, NumericCase{" \t ", 0}, NumericCase{"0.1", 0.1},
        NumericCase{"7.50000000000000000001", 7.5}));

// A 1 with 400 zeros lies beyond the largest double, about 1.8e308, and reads as infinity with the
// sign of the text. 1e-401 is below the smallest subnormal and reads as 0.
TEST(NumericValueTest, HugeAndTinyNumbersStayFinite) {
  EXPECT_EQ(NumericValue("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumericValue("-1" + std::string(400, '0')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumericValue("0." + std::string(400, '0') + "1"), 0);
  // EXPECT_EQ cannot tell -0 from 0, so the sign bit is examined: "-0.0" has to give positive
  // zero.
  EXPECT_FALSE(std::signbit(NumericValue("-0.0")));
}

TEST(UpperCaseTest, OnlyLettersAToZChange) {
  // @ comes just before A, ` just before a and { just after z, so a range check that is off by one
  // shows up here.
  EXPECT_EQ(UpperCase("az AZ 09 {}@`"), "AZ AZ 09 {}@`");
  // Where char is signed the first two bytes are negative; they and the control code must come
  // back as they went in.
  std::string high = "\x84\xe9\x01";
  EXPECT_EQ(UpperCase(high), high);
}

struct FindCase {
  int start;
  std::string text;
  std::string pattern;
  int position;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.start << ", " << ::testing::PrintToString(c.text) << ", "
      << ::testing::PrintToString(c.pattern);
}

class FindTextTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, GivesThePosition) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindText(c.start, c.text, c.pattern), c.position)
      << c.start << " \"" << c.text << "\" \"" << c.pattern << "\"";
}

// The result counts from the beginning of the text even when the search starts later: "bc" sought
// from 3 in "abcabc" is at 5. An empty pattern matches at the start position while that lies
// inside the text, so 3 in "abc" gives 3. The last row passes its length, since a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTest,
    ::testing::Values(FindCase{1, "A220 I5 D1", "D", 9}, FindCase{1, "abcabc", "bc", 2},
                      FindCase{3, "abcabc", "bc", 5}, FindCase{6, "abcabc", "c", 6},
                      FindCase{6, "abcabc", "bc", 0}, FindCase{1, "abc", "x", 0},
                      FindCase{1, "abc", "abcd", 0}, FindCase{1, "abc", "B", 0},
                      FindCase{1, "", "a", 0}, FindCase{1, "", "", 0},  // empty text first
                      FindCase{2, "abc", "", 2}, FindCase{3, "abc", "", 3},
                      FindCase{4, "abc", "", 0},  // start beyond the end
                      FindCase{9, "abc", "a", 0}, FindCase{1, std::string("a\0b", 3), "b", 3}));

TEST(FindTextTest, TwoArgumentFormStartsAt1) {
  EXPECT_EQ(FindText("xyzxyz", "z"), 3);
  EXPECT_EQ(FindText("xyz", ""), 1);
  EXPECT_EQ(FindText("", ""), 0);
}

// A count that reaches past the end is cut to what is left: from 4, six letters leave 3 of the 10
// asked for. A start just past the end gives an empty text and no error.
TEST(SubTextTest, TakesCountFromStart) {
  EXPECT_EQ(SubText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(SubText("abcdef", 4, 10), "def");
  EXPECT_EQ(SubText("abcdef", 1, 0), "");
  EXPECT_EQ(SubText("abcdef", 7, 1), "");
  EXPECT_EQ(SubText("abcdef", 6, 1), "f");
  EXPECT_EQ(SubText("abcdef", 3, 32767), "cdef");
  // Start plus count is 32769 here, more than a signed 16-bit integer holds. The y in the last
  // place shows that the tail survives.
  std::string long_text(32767, 'x');
  long_text[32766] = 'y';
  EXPECT_EQ(SubText(long_text, 2, 32767).size(), 32766u);
  EXPECT_EQ(SubText(long_text, 2, 32767).back(), 'y');
}

TEST(SubTextTest, LeftGivesTheWholeTextWhenShort) {
  EXPECT_EQ(LeftText("abcdef", 2), "ab");
  EXPECT_EQ(LeftText("abc", 3), "abc");
  EXPECT_EQ(LeftText("abc", 9), "abc");
  EXPECT_EQ(LeftText("abc", 0), "");
}

TEST(CharacterTest, CodeOfCoversEveryCode) {
  for (int code = 0; code <= 255; ++code) {
    // The code is the first byte taken as unsigned: 200 must not come back as -56 where char is
    // signed. The length constructor lets code 0 into the string, and "rest" shows that later
    // characters do not count.
    EXPECT_EQ(CodeOf(std::string(1, static_cast<char>(code)) + "rest"), code);
  }
}

TEST(BlanksTest, GivesNBlanks) {
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(3), "   ");
}

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  // All the halves are exact in binary, so these are true ties: 2.5 goes down to 2 but 3.5 up to
  // 4.
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {0.5, 0}, {1.5, 2}, {2.5, 2},    {3.5, 4}, {-0.5, 0},  {-1.5, -2}, {-2.5, -2}, {7, 7},
      {7.4, 7}, {7.6, 8}, {12.49, 12}, {0, 0},   {-7.6, -8}, {14.5, 14}, {15.5, 16}};
  for (auto [value, rounded] : cases) {
    EXPECT_EQ(RoundHalfEven(value), rounded) << value;
  }
}

// Converting a double that does not fit into an int64 is undefined in C++, so the limits are
// expected instead. NaN has no sign to go by and gives the upper limit.
TEST(RoundHalfEvenTest, OutOfRangeValuesSaturate) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()), kMax);
  EXPECT_EQ(RoundHalfEven(-std::numeric_limits<double>::infinity()), kMin);
  EXPECT_EQ(RoundHalfEven(1e300), kMax);
  EXPECT_EQ(RoundHalfEven(std::nan("")), kMax);
}

// Every argument the text operations refuse, each raising 5 "Illegal function call".
TEST(TextErrorTest, BadArgumentsRaise5) {
  // Two rows pair a bad argument with an input that otherwise gives an early plain result: start 0
  // on empty text, and count -1 beyond the end. They must still raise, so the argument checks come
  // before such shortcuts.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"FindText start 0", [] { FindText(0, "abc", "a"); }},
      {"FindText start -1", [] { FindText(-1, "abc", ""); }},
      {"FindText start 0 on empty text", [] { FindText(0, "", ""); }},
      {"SubText start 0", [] { SubText("abc", 0, 1); }},
      {"SubText start -5", [] { SubText("abc", -5, 1); }},
      {"SubText count -1", [] { SubText("abc", 1, -1); }},
      {"SubText count -1 beyond the end", [] { SubText("abc", 9, -1); }},
      {"LeftText -1", [] { LeftText("abc", -1); }},
      {"CodeOf empty", [] { CodeOf(""); }},
      {"Blanks -1", [] { Blanks(-1); }},
  };
  for (const auto& [name, call] : calls) {
    // Catching by hand gives access to the number and the message. ADD_FAILURE does not end the
    // test, so the remaining rows still run.
    try {
      call();
      ADD_FAILURE() << name << " raised nothing";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number(), 5) << name;
      EXPECT_STREQ(e.what(), "Illegal function call") << name;
    }
  }
}

}  // namespace
