#include "services/plain_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "services/text.h"

namespace {

using services::kPlainTextBlock;
using services::PlainTextRun;
using services::PlainTextState;

using Scanner = PlainTextRun (*)(std::span<const unsigned char>, PlainTextState&, std::uint64_t);

// Both forms of the scan: the one this processor runs, and the one of any processor.
struct ScannerCase {
  const char* name;
  Scanner scan;
};
const ScannerCase kScanners[] = {{"Preferred", services::ScanPlainText},
                                 {"Baseline", services::ScanPlainTextBaseline}};

constexpr std::uint64_t kAll = UINT64_MAX;
constexpr unsigned char kCtrlZ = 26;

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct ScanCase {
  const char* name;
  std::string bytes;
  std::uint64_t max_line_ends;
  PlainTextState before;
  PlainTextRun run;
  PlainTextState after;
};

class PlainTextCaseTest : public ::testing::TestWithParam<std::tuple<ScannerCase, ScanCase>> {};

TEST_P(PlainTextCaseTest, TakesThePlainTextAndTellsWhereItStands) {
  const auto& [scanner, c] = GetParam();
  PlainTextState state = c.before;

  const PlainTextRun run = scanner.scan(Bytes(c.bytes), state, c.max_line_ends);

  EXPECT_EQ(run.bytes, c.run.bytes);
  EXPECT_EQ(run.line_ends, c.run.line_ends);
  EXPECT_EQ(run.stopped_short, c.run.stopped_short);
  EXPECT_EQ(state.after_cr, c.after.after_cr);
  EXPECT_EQ(state.line_length, c.after.line_length);
}

const std::string kBlockOfText(kPlainTextBlock, 'a');

INSTANTIATE_TEST_SUITE_P(
    Pieces, PlainTextCaseTest,
    ::testing::Combine(
        ::testing::ValuesIn(kScanners),
        ::testing::Values(
            ScanCase{"CrLfLines", "ab\r\ncd\r\nef", kAll, {}, {10, 2, false}, {false, 2}},
            // A CR alone ends its line as well; the next begins with the byte after it.
            ScanCase{"LoneCr", "ab\rcd\r\r\n", kAll, {}, {8, 3, false}, {false, 0}},
            ScanCase{"CrAtTheEnd", "ab\r", kAll, {}, {3, 1, false}, {true, 0}},
            ScanCase{"LfCompletesTheCrBefore", "\ncd", kAll, {true, 0}, {3, 0, false}, {false, 2}},
            ScanCase{
                "CodesFromPage437", "\x80\xff\x7f\x20\r\n", kAll, {}, {6, 1, false}, {false, 0}},
            // Whatever else lies below 32 leaves the block to the exact reader, from the start
            // of the line begun: nothing of it is taken.
            ScanCase{"LoneLf", "ab\ncd\r\n", kAll, {}, {0, 0, true}, {false, 0}},
            ScanCase{"Tab", "ab\tc", kAll, {false, 3}, {0, 0, true}, {false, 3}},
            ScanCase{"Nul", std::string("ab\0", 3), kAll, {}, {0, 0, true}, {false, 0}},
            ScanCase{"CtrlZ", "ab\r\n\x1a", kAll, {}, {0, 0, true}, {false, 0}},
            ScanCase{"LfBeforeCr", "a\n\rb", kAll, {}, {0, 0, true}, {false, 0}},
            ScanCase{"StrayBehindAPlainBlock",
                     kBlockOfText + "x\r\ny\x0c",
                     kAll,
                     {},
                     {64, 0, true},
                     {false, 64}},
            ScanCase{"CrBeforeAStrayBlock",
                     std::string(63, 'a') + "\r\n\x07",
                     kAll,
                     {},
                     {65, 1, true},
                     {false, 0}},
            ScanCase{"LoneCrBeforeAStrayBlock",
                     std::string(63, 'a') + "\r\x07",
                     kAll,
                     {},
                     {64, 1, true},
                     {false, 0}},
            // Through the line end that makes the number asked for, and no further.
            ScanCase{"UpToALineEnd", "ab\r\ncd\r\nef\r\n", 2, {}, {8, 2, false}, {false, 0}},
            ScanCase{"UpToALoneCr", "ab\rcd", 1, {}, {3, 1, false}, {false, 0}},
            ScanCase{"UpToACrAtTheEnd", "ab\r", 1, {}, {3, 1, false}, {true, 0}},
            ScanCase{"NoLineEndAsked", "\nab\r\n", 0, {true, 0}, {1, 0, false}, {false, 0}},
            ScanCase{
                "NoLineEndAskedAfterALoneCr", "ab\r\n", 0, {true, 0}, {0, 0, false}, {false, 0}},
            ScanCase{"Empty", "", kAll, {true, 0}, {0, 0, false}, {true, 0}})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

class PlainTextTest : public ::testing::TestWithParam<ScannerCase> {};

// A line that may grow to the length at which the reader cuts it is the exact reader's.
TEST_P(PlainTextTest, LongLineIsLeftToTheExactReader) {
  const Scanner scan = GetParam().scan;
  const std::string line(services::kMaxTextLength + kPlainTextBlock, 'x');
  PlainTextState state;
  const PlainTextRun run = scan(Bytes("ab\r\n" + line + "\r\n"), state, kAll);
  EXPECT_TRUE(run.stopped_short);
  EXPECT_EQ(run.line_ends, 1u);
  EXPECT_EQ(run.bytes - state.line_length, 4u) << "the long line starts behind the first";
  EXPECT_LT(run.bytes, 4 + line.size());

  // One well short of the limit stays plain text, also when it comes in pieces.
  constexpr std::size_t kLongPlainLine = 32000;
  const std::string longest = std::string(kLongPlainLine, 'y') + "\r\n";
  PlainTextState pieces;
  std::uint64_t lines = 0;
  for (std::size_t at = 0; at < longest.size(); at += 1000) {
    const PlainTextRun part = scan(Bytes(longest.substr(at, 1000)), pieces, kAll);
    EXPECT_FALSE(part.stopped_short) << "at " << at;
    lines += part.line_ends;
  }
  EXPECT_EQ(lines, 1u);
}

// The lines of a file as the program's reader takes them: where each starts, and whether it
// is plain text (bytes of 32 and up, ended by a CR or by the end of the data).
struct ReferenceLine {
  std::size_t start;
  bool plain;
};

std::vector<ReferenceLine> ReferenceLines(const std::string& data) {
  constexpr unsigned char kNul = 0;
  constexpr unsigned char kLf = 10;
  constexpr unsigned char kCr = 13;
  std::vector<ReferenceLine> lines;
  std::size_t at = 0;
  while (at < data.size() && static_cast<unsigned char>(data[at]) != kCtrlZ) {
    ReferenceLine line{at, true};
    std::size_t length = 0;
    for (;;) {
      if (at == data.size() || static_cast<unsigned char>(data[at]) == kCtrlZ) {
        line.plain = line.plain && at == data.size();
        break;
      }
      const auto byte = static_cast<unsigned char>(data[at]);
      if (byte == kNul) {
        line.plain = false;
        ++at;
        continue;
      }
      if (byte == kCr) {
        ++at;
        if (at < data.size() && static_cast<unsigned char>(data[at]) == kLf)
          ++at;
        break;
      }
      if (length >= services::kMaxTextLength) {
        line.plain = false;
        break;
      }
      line.plain = line.plain && byte >= ' ';
      ++length;
      ++at;
      if (byte == kLf && length < services::kMaxTextLength && at < data.size() &&
          static_cast<unsigned char>(data[at]) == kCr) {
        ++length;
        ++at;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Scans a file in pieces of random size, asking for a random number of line ends at a time,
// and lets the reference read the lines where the scan stops short, as a reader of the whole
// file would.
void ExpectScanAgreesWithTheReader(Scanner scan, const std::string& data, std::mt19937& random) {
  const std::vector<ReferenceLine> lines = ReferenceLines(data);
  std::uniform_int_distribution<std::size_t> piece(1, 3 * kPlainTextBlock);
  std::uniform_int_distribution<std::uint64_t> asked(0, 4);
  PlainTextState state;
  std::size_t at = 0;
  std::size_t line = 0;  // lines ended before `at`
  while (at < data.size() && line < lines.size()) {
    const std::uint64_t max = asked(random) == 0 ? kAll : asked(random);
    const std::string part = data.substr(at, piece(random));
    const PlainTextRun run = scan(Bytes(part), state, max);
    ASSERT_LE(run.line_ends, max);
    for (std::uint64_t n = 0; n < run.line_ends; ++n) {
      ASSERT_LT(line, lines.size());
      EXPECT_TRUE(lines[line].plain) << "line " << line << " at " << lines[line].start;
      ++line;
    }
    at += run.bytes;
    if (max > 0 && run.line_ends == max && !state.after_cr && line < lines.size()) {
      ASSERT_EQ(lines[line].start, at) << "a line starts behind the last line end asked for";
    }
    if (!run.stopped_short)
      continue;
    const std::size_t line_start = at - state.line_length;
    ASSERT_LT(line, lines.size());
    ASSERT_EQ(lines[line].start, line_start);
    // The exact reader takes the lines that touch the block the scan stopped at.
    const std::size_t block_end = at + kPlainTextBlock;
    at = line_start;
    while (line < lines.size() && at < block_end) {
      ++line;
      at = line < lines.size() ? lines[line].start : data.size();
    }
    state = {};
  }
  if (line < lines.size() && state.line_length > 0)
    ++line;  // the last line, without a line end
  EXPECT_EQ(line, lines.size());
}

TEST_P(PlainTextTest, CountsTheLinesOfTheReaderInAnyPieces) {
  std::mt19937 random(20260102);
  const std::string pieces[] = {"a",
                                "word ",
                                "\r\n",
                                "\r",
                                "\n",
                                "\t",
                                std::string(1, '\0'),
                                "\x07",
                                "\x0c",
                                "\xb0\xdb",
                                std::string(70, 'w')};
  std::discrete_distribution<std::size_t> choice({30, 30, 20, 3, 1, 1, 1, 1, 1, 3, 5});
  for (int round = 0; round < 300; ++round) {
    std::string data;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 2000)(random);
    while (data.size() < size)
      data += pieces[choice(random)];
    if (round % 10 == 0)
      data += "\x1a tail";
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectScanAgreesWithTheReader(GetParam().scan, data, random);
    if (HasFatalFailure())
      return;
  }
}

// A line is plain text when it holds no byte below 32, wherever one stands among the eight
// bytes taken at a time, and whatever the bytes from 128 on beside it.
TEST(PlainLineTest, FindsEveryByteBelow32) {
  EXPECT_TRUE(services::IsPlainLine(""));
  std::mt19937 random(5);
  std::uniform_int_distribution<int> glyph(32, 255);
  std::uniform_int_distribution<std::size_t> length(1, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string line(length(random), ' ');
    for (char& c : line)
      c = static_cast<char>(glyph(random));
    ASSERT_TRUE(services::IsPlainLine(line)) << ::testing::PrintToString(line);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, line.size() - 1)(random);
    line[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 31)(random));
    ASSERT_FALSE(services::IsPlainLine(line)) << ::testing::PrintToString(line);
  }
}

INSTANTIATE_TEST_SUITE_P(Scanners, PlainTextTest, ::testing::ValuesIn(kScanners),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
