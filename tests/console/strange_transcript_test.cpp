// Transcripts that no typing would make: huge ones, one endless line, nothing but control
// bytes. Loading and viewing them must work or end in a reported failure; nothing may crash
// or hang. The files are made at run time in the test's own directory.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/transcript.h"
#include "console/viewer.h"
#include "console_fixture.h"
#include "services/text.h"

namespace {

using console::MainState;
using testing_support::ExtendedKey;

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;
constexpr std::int32_t kPageLines = console::kPageLines;
// The longest text a line read can give; the rest of a longer line begins the next one.
constexpr std::uint64_t kLongestText = services::kMaxTextLength;
constexpr char kCtrlZ = 0x1A;
constexpr std::uint64_t kAppendScanBytes = 128;

const std::string kUp = ExtendedKey(services::kScanUp);
const std::string kDown = ExtendedKey(services::kScanDown);
const std::string kTitle = "<< Scribomata >>";
const std::string kStopTitle = "<< Scribomata >>       { STOP }";
const std::string kViewerStatus = "Press R to reset, C to append, ESC to exit, Up/Down to scroll";
const std::string kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";

// Writes a transcript piece by piece, so that no test holds a huge one in memory.
class TranscriptWriter {
 public:
  explicit TranscriptWriter(const std::filesystem::path& path)
      : out_(path, std::ios::binary | std::ios::trunc) {}
  void Write(const std::string& bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // `pattern` again and again up to `total` bytes, the last copy cut short.
  void Repeat(const std::string& pattern, std::uint64_t total) {
    std::string chunk;
    while (chunk.size() < kMiB)
      chunk += pattern;
    for (std::uint64_t left = total; left > 0;) {
      const std::uint64_t piece =
          std::min<std::uint64_t>(left, chunk.size() / pattern.size() * pattern.size());
      Write(chunk.substr(0, piece));
      left -= piece;
    }
  }

 private:
  std::ofstream out_;
};

// "line n" filled with dots to `width` characters.
std::string NumberedLine(std::int32_t n, std::size_t width) {
  std::string line = "line " + std::to_string(n);
  if (line.size() < width)
    line.append(width - line.size(), '.');
  return line;
}

// The colour line, then the lines "line 1" to "line n" (each `width` characters at least),
// each ended by CR LF except the last.
void WriteNumbered(TranscriptWriter& out, const std::string& colour_line, std::int32_t lines,
                   std::size_t width) {
  std::string chunk = colour_line;
  for (std::int32_t n = 1; n <= lines; ++n) {
    chunk += "\r\n" + NumberedLine(n, width);
    if (chunk.size() >= kMiB) {
      out.Write(chunk);
      chunk.clear();
    }
  }
  out.Write(chunk);
}

// 80 characters and CR LF each: about 20 MB, which is enough to show that nothing holds
// the file; the real program views 100 MB in the end-to-end tests.
constexpr std::int32_t kTwentyMegabyteLines = 256'000;
constexpr std::int32_t kMillionLines = 1'000'000;
constexpr std::uint64_t kTenMegabytes = 10 * kMiB;
constexpr std::uint64_t kControlBytes = 100'000;
constexpr std::uint64_t kColourLineLength = 40'000;

struct StrangeCase {
  const char* name;
  std::function<void(TranscriptWriter&)> write;
  // The failure that L reports; none when the transcript loads.
  std::optional<std::string> error;
  std::int32_t lines;  // text lines; -1 when the case does not predict them
  int colour;          // -1 when the case does not predict it
  // Each text line reads "line n" and takes one row, so the window can be checked by its
  // lines.
  bool numbered;
};

std::vector<StrangeCase> StrangeCases() {
  return {
      {"TwentyMegabytes",
       [](TranscriptWriter& out) { WriteNumbered(out, "COLOR 14", kTwentyMegabyteLines, 80); },
       std::nullopt, kTwentyMegabyteLines, 14, true},
      {"MillionLines",
       [](TranscriptWriter& out) { WriteNumbered(out, "COLOR 3", kMillionLines, 0); }, std::nullopt,
       kMillionLines, 3, true},
      // Cut into texts of 32,767 characters: 320 full ones and the rest.
      {"OneLineOfTenMegabytes",
       [](TranscriptWriter& out) {
         out.Write("COLOR 2\r\n");
         out.Repeat("abcdefghijklmnopqrstuvwxyz", kTenMegabytes);
       },
       std::nullopt, static_cast<std::int32_t>((kTenMegabytes + kLongestText - 1) / kLongestText),
       2, false},
      // The first byte already ends the readable text: not even a colour line.
      {"OnlyCtrlZ", [](TranscriptWriter& out) { out.Repeat(std::string(1, kCtrlZ), kMiB); },
       "Input past end of file", 0, 7, false},
      // Every CR ends a line: an empty colour line, then empty text lines.
      {"OnlyCr", [](TranscriptWriter& out) { out.Repeat("\r", kControlBytes); }, std::nullopt,
       static_cast<std::int32_t>(kControlBytes - 1), 7, false},
      // An LF alone belongs to its line, so only the length limit cuts: 32,767 LFs are the
      // colour line, the rest are 32,767, 32,767 and 1,699 LFs.
      {"OnlyLf", [](TranscriptWriter& out) { out.Repeat("\n", kControlBytes); }, std::nullopt, 3, 7,
       false},
      // NUL is dropped: one empty colour line and no text at all.
      {"OnlyNul", [](TranscriptWriter& out) { out.Repeat(std::string(1, '\0'), kMiB); },
       std::nullopt, 0, 7, false},
      {"NulBetweenEveryCharacter",
       [](TranscriptWriter& out) {
         std::string text = "COLOR 5";
         for (std::int32_t n = 1; n <= 1000; ++n)
           text += "\r\nline " + std::to_string(n);
         // Not between CR and LF: an LF that does not follow its CR directly is text.
         std::string spread;
         for (const char c : text) {
           spread += c;
           if (c != '\r')
             spread += '\0';
         }
         out.Write(spread);
       },
       std::nullopt, 1000, 5, true},
      // Each byte value on a line of its own between "<" and ">": the CR splits its line in
      // two, the Ctrl+Z is left out until it ends the text.
      {"EveryByteValue",
       [](TranscriptWriter& out) {
         out.Write("COLOR 9");
         for (int code = 0; code <= 255; ++code) {
           if (code != kCtrlZ)
             out.Write("\r\n<" + std::string(1, static_cast<char>(code)) + ">");
         }
         out.Write(std::string(1, kCtrlZ) + std::string(2 * kAppendScanBytes, 'h'));
       },
       std::nullopt, 256, 9, false},
      // The text ends at byte 26; before it, a colour line of the codes 1 to 12.
      {"EveryByteValueInOrder",
       [](TranscriptWriter& out) {
         std::string codes;
         for (int code = 0; code <= 255; ++code)
           codes += static_cast<char>(code);
         out.Repeat(codes, kMiB);
       },
       std::nullopt, 1, 7, false},
      {"RandomBytesWithoutCtrlZ",
       [](TranscriptWriter& out) {
         std::mt19937 random(20'260'101);
         std::uniform_int_distribution<int> byte(0, 255);
         std::string bytes(kMiB, '\0');
         for (char& b : bytes) {
           b = static_cast<char>(byte(random));
           if (b == kCtrlZ)
             b = 'z';
         }
         out.Write(bytes);
       },
       std::nullopt, -1, -1, false},
      // 1 and then zeros: beyond any double, so no colour. The part of the colour line behind
      // its 32,767th character is the first text line.
      {"ColourLineOfFortyThousandDigits",
       [](TranscriptWriter& out) {
         out.Write("COLOR 1" + std::string(kColourLineLength - 7, '0') + "\r\nend");
       },
       std::nullopt, 2, 7, false},
      {"ColourLineOfFortyThousandCharacters",
       [](TranscriptWriter& out) {
         out.Write("COLOR 13" + std::string(kColourLineLength - 8, ' ') + "\r\nend");
       },
       std::nullopt, 2, 13, false},
  };
}

class StrangeTranscriptTest : public testing_support::ConsoleFixture,
                              public ::testing::WithParamInterface<StrangeCase> {
 protected:
  StrangeTranscriptTest() {
    TranscriptWriter out(TranscriptPath());
    GetParam().write(out);
  }

  std::filesystem::path TranscriptPath() const { return dir_.path() / console::kTranscriptName; }

  std::optional<MainState> Press(const std::string& key) {
    host_.Script(key);
    return RunUntilState([&] { return console::RunViewer(rt_); });
  }

  bool ScreenShows(const std::string& text) const {
    for (const std::string& row : AllRows()) {
      if (row.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  // The window of a numbered transcript: "line n" at the bottom, and the rows above it.
  void ExpectBottomLine(std::int32_t bottom) const {
    if (!GetParam().numbered || bottom == 0)
      return;
    const std::int32_t shown = std::min(bottom, kPageLines);
    EXPECT_EQ(Row(3).substr(0, Row(3).find('.')), "line " + std::to_string(bottom - shown + 1));
    const std::string last = Row(2 + shown);
    EXPECT_EQ(last.substr(0, last.find('.')), "line " + std::to_string(bottom));
    EXPECT_EQ(Foreground(3, 1), GetParam().colour);
  }

  // What a page load leaves: the last lines shown under the viewer's header.
  void ExpectLastPage(std::int32_t total) {
    EXPECT_EQ(rt_.vars.TotalLines, total);
    EXPECT_EQ(rt_.vars.ShownLines, total);
    EXPECT_EQ(Row(1), kTitle);
    EXPECT_EQ(Row(2), kViewerStatus);
    if (GetParam().colour >= 0) {
      EXPECT_EQ(services::RoundHalfEven(services::NumericValue(rt_.vars.ColourText)),
                GetParam().colour);
    }
    ExpectBottomLine(total);
    EXPECT_FALSE(rt_.files.IsOpen(console::kTranscriptFile));
  }

  // A move: the window's bottom line afterwards, or the stop bar when it cannot move.
  void ExpectMove(const std::string& key, std::int32_t bottom, bool stop) {
    EXPECT_FALSE(Press(key));
    EXPECT_EQ(rt_.vars.ShownLines, bottom);
    EXPECT_EQ(Row(1), stop ? kStopTitle : kTitle);
    EXPECT_EQ(Row(2), kViewerStatus);
    ExpectBottomLine(bottom);
    EXPECT_FALSE(rt_.files.IsOpen(console::kTranscriptFile));
  }
};

TEST_P(StrangeTranscriptTest, LoadsAndViewsOrReportsTheFailure) {
  const StrangeCase& c = GetParam();
  const std::uintmax_t size = std::filesystem::file_size(TranscriptPath());

  host_.Script("L");
  ASSERT_FALSE(RunProgram());
  if (c.error) {
    EXPECT_TRUE(ScreenShows("Error: " + *c.error)) << "the failure is reported";
    EXPECT_EQ(Row(2), kMenuStatus) << "and the colour menu comes back";
    EXPECT_EQ(std::filesystem::file_size(TranscriptPath()), size);
    return;
  }
  const std::int32_t total = c.lines >= 0 ? c.lines : rt_.vars.TotalLines;
  ASSERT_GE(total, 0);
  {
    SCOPED_TRACE("L");
    ExpectLastPage(total);
  }
  const bool scrolls = total > kPageLines;
  {
    SCOPED_TRACE("Up");
    ExpectMove(kUp, scrolls ? total - 1 : total, !scrolls);
  }
  {
    SCOPED_TRACE("Down");
    ExpectMove(kDown, total, !scrolls);
  }
  if (total == 0) {
    // Nothing to show on a first page: the loader reports it and the menu follows.
    EXPECT_EQ(Press("B"), MainState::kColourMenu);
    EXPECT_TRUE(ScreenShows("Error: Input past end of file"));
    ASSERT_EQ(console::LoadLastPage(rt_), -1);
  } else {
    SCOPED_TRACE("B");
    ExpectMove("B", std::min(total, kPageLines), false);
  }
  EXPECT_EQ(Press("E"), MainState::kViewTranscript);
  ASSERT_EQ(console::LoadLastPage(rt_), -1);
  {
    SCOPED_TRACE("E");
    ExpectLastPage(total);
  }

  host_.Script("C");
  EXPECT_EQ(Press("@"), MainState::kColourMenu);
  EXPECT_FALSE(rt_.files.IsOpen(console::kTranscriptFile));
  // None of these has a Ctrl+Z near its end, so the line end goes behind the last byte.
  EXPECT_EQ(std::filesystem::file_size(TranscriptPath()), size + 2);
  std::ifstream in(TranscriptPath(), std::ios::binary);
  in.seekg(-2, std::ios::end);
  std::string tail(2, '\0');
  in.read(tail.data(), 2);
  EXPECT_EQ(tail, "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Transcripts, StrangeTranscriptTest, ::testing::ValuesIn(StrangeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
