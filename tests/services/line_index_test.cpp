// The line index against printing every line: for every line of a file, the screen that
// PrintLines leaves is the one printing all lines up to it leaves, cell by cell, with the
// cursor and the colour, and the file stands behind that line; also after the file grew or
// changed.
#include "services/line_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "services/files.h"
#include "services/screen.h"
#include "support/headless_host.h"

namespace {

namespace fs = std::filesystem;
using services::FileMode;
using services::LineIndex;
using services::LineIndexSpacing;
using services::Screen;

constexpr const char* kName = "TEXT.TXT";
constexpr int kIndexed = 1;
constexpr int kReread = 2;
constexpr int kFirstRow = 3;
// The colours a page starts with: the clear of before, and the text's.
constexpr int kBefore = 7;
constexpr int kText = 14;

constexpr LineIndexSpacing kFine{4, 150, 400};
constexpr LineIndexSpacing kDefault{};

// The print window, the cursor and the colour: each row's codes, then their attributes.
std::string Picture(const Screen& screen) {
  const Screen::PrintWindow window = screen.SavePrintWindow();
  std::string picture;
  for (const auto& row : window.rows) {
    for (const host::TextCell& cell : row)
      picture += static_cast<char>(cell.code);
    for (const host::TextCell& cell : row)
      picture += static_cast<char>(cell.attribute);
  }
  picture += static_cast<char>(window.row);
  picture += static_cast<char>(window.column);
  picture += static_cast<char>(window.wrap_pending);
  picture += static_cast<char>(window.attribute);
  return picture;
}

// A picture as text to read: the rows with the attributes in hex, then the cursor.
std::string Readable(const std::string& picture) {
  constexpr auto kRow = std::size_t{2} * Screen::kColumns;
  std::ostringstream out;
  for (std::size_t at = 0; at + kRow <= picture.size(); at += kRow) {
    out << "[" << picture.substr(at, Screen::kColumns) << "] ";
    for (std::size_t column = 0; column < Screen::kColumns; ++column) {
      out << std::hex
          << static_cast<int>(static_cast<unsigned char>(picture[at + Screen::kColumns + column]));
    }
    out << "\n";
  }
  const std::size_t end = picture.size() - 4;
  out << std::dec << "cursor " << static_cast<int>(picture[end]) << ","
      << static_cast<int>(picture[end + 1]) << " wrap " << static_cast<int>(picture[end + 2])
      << " colour " << static_cast<int>(static_cast<unsigned char>(picture[end + 3]));
  return out.str();
}

// As a page starts.
void StartPage(Screen& screen) {
  screen.SetColour(kBefore);
  screen.ClearScreen();
  screen.SetColour(kText);
  screen.PlaceCursor(kFirstRow, 1);
}

class LineIndexTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) { dir_.WriteFile(kName, bytes); }
  void Append(const std::string& bytes) {
    std::ofstream out(dir_.path() / kName, std::ios::binary | std::ios::app);
    out << bytes;
  }
  // A change of the data moves the file's time on, as a real one does.
  void NewTime() {
    static int changes = 0;
    fs::last_write_time(dir_.path() / kName,
                        fs::file_time_type::clock::now() + std::chrono::seconds(++changes));
  }

  // Every screen printing the file line by line leaves: after none, one, two... lines.
  std::vector<std::string> EveryScreen() {
    files_.OpenFile(kName, kReread, FileMode::kInput);
    files_.ReadLine(kReread);
    testing_support::RecordingDisplay display;
    Screen screen(display);
    StartPage(screen);
    std::vector<std::string> screens{Picture(screen)};
    while (!files_.AtEndOfFile(kReread)) {
      screen.PrintLine(files_.ReadLine(kReread));
      screens.push_back(Picture(screen));
    }
    files_.CloseFile(kReread);
    return screens;
  }

  // Opens the file as a page does, behind its first line, and lets the index follow it.
  void Follow() {
    files_.CloseFile(kIndexed);
    files_.OpenFile(kName, kIndexed, FileMode::kInput);
    files_.ReadLine(kIndexed);
    index_.Follow(files_, kIndexed, kFirstRow);
  }

  // Every page from the index, against printing every line.
  void ExpectEveryPageAsPrinted() {
    const std::vector<std::string> screens = EveryScreen();
    Follow();
    ASSERT_EQ(index_.lines() + 1, static_cast<std::int64_t>(screens.size()));
    for (std::int64_t last = 0; last <= index_.lines(); ++last) {
      testing_support::RecordingDisplay display;
      Screen screen(display);
      StartPage(screen);
      index_.PrintLines(files_, kIndexed, screen, last);
      const std::string& expected = screens[static_cast<std::size_t>(last)];
      ASSERT_TRUE(Picture(screen) == expected)
          << "behind line " << last << ":\n"
          << Readable(Picture(screen)) << "\nprinted line by line:\n"
          << Readable(expected);
      // ReadLine stands behind the line: the next line read is the next one printed.
      if (last < index_.lines()) {
        screen.PrintLine(files_.ReadLine(kIndexed));
        ASSERT_TRUE(Picture(screen) == screens[static_cast<std::size_t>(last + 1)])
            << "the line behind line " << last;
      }
    }
  }

  testing_support::TempDirectory dir_;
  host::FileSystem file_system_;
  services::FileTable files_{file_system_};
  LineIndex index_;
};

// A transcript of lines of every kind: plain ones of any length, lines with codes that
// move the cursor, home it, clear the screen or end a row, NULs, lone CRs and LFs, a line
// the reader cuts, in stretches of plain text long and short.
std::string MixedTranscript(std::mt19937& random, int lines, bool cut_line = true) {
  const std::string codes = {'\x07', '\t', '\n', '\x0b', '\x0c', '\x1c', '\x1d', '\x1e', '\x1f'};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> length(0, 170);
  std::string bytes = "COLOR 14";
  bool codes_now = false;
  for (int n = 1; n <= lines; ++n) {
    if (percent(random) < 4)
      codes_now = !codes_now;
    const int kind = percent(random);
    bytes += kind < 3 ? "\r" : kind < 5 ? "\n" : "\r\n";
    std::string line = "line " + std::to_string(n) + " ";
    line.append(length(random), static_cast<char>('a' + n % 26));
    if (percent(random) < 5)
      line.clear();
    if (codes_now || percent(random) < 2)
      line.insert(line.size() / 2, 1, codes[static_cast<std::size_t>(n) % codes.size()]);
    if (percent(random) < 2)
      line.insert(line.size() / 3, 3, '\0');
    if (cut_line && n == lines / 2)
      line.assign(40000, 'L');
    bytes += line;
  }
  return bytes;
}

// Short lines, every other one empty, and a code now and then.
std::string ShortLines(int lines) {
  std::string bytes = "COLOR 3";
  for (int n = 1; n <= lines; ++n) {
    bytes += "\r\n";
    if (n % 2 == 0)
      bytes += std::to_string(n) + (n % 60 == 0 ? "\x1e\x1e" : "");
  }
  return bytes;
}

TEST_F(LineIndexTest, EveryPageIsTheScreenOfPrintingEveryLine) {
  index_ = LineIndex(kFine);
  Write(ShortLines(500));
  ExpectEveryPageAsPrinted();

  for (const LineIndexSpacing spacing : {kFine, kDefault}) {
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + " of " +
                   std::to_string(spacing.lines_per_mark) + " lines a mark");
      index_ = LineIndex(spacing);
      Write(MixedTranscript(random, 300));
      ExpectEveryPageAsPrinted();
      if (HasFatalFailure())
        return;
    }
  }
}

TEST_F(LineIndexTest, FilesWithoutTextLines) {
  for (const char* bytes : {"COLOR 7", "COLOR 7\r\n", "COLOR 7\r\n\x1a more", "\x1a"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    Write(bytes);
    const std::string file(bytes);
    if (file.front() == '\x1a')
      continue;  // no first line to stand behind
    Follow();
    EXPECT_EQ(index_.lines(), 0);
    ExpectEveryPageAsPrinted();
  }
}

TEST_F(LineIndexTest, CtrlZEndsTheText) {
  Write("COLOR 3\r\na\r\nb\x1a\r\nc\r\nd");
  Follow();
  EXPECT_EQ(index_.lines(), 2);
  ExpectEveryPageAsPrinted();
}

// Another copy of the program writes the file while it is viewed: what it appends is
// learned on from a little before the old end, and every page stays as printed.
TEST_F(LineIndexTest, FileThatGrowsIsFollowed) {
  for (const LineIndexSpacing spacing : {kFine, kDefault}) {
    std::mt19937 random(11);
    index_ = LineIndex(spacing);
    // It ends among lines with codes: learning goes on inside their zone.
    std::string start = MixedTranscript(random, 200, false);
    for (int n = 1; n <= 30; ++n)
      start += "\r\ncode\x1e" + std::to_string(n);
    Write(start);
    Follow();
    for (int growth = 0; growth < 5; ++growth) {
      SCOPED_TRACE("growth " + std::to_string(growth));
      std::string more = MixedTranscript(random, 10 + growth * 20, false);
      Append(more.substr(std::string("COLOR 14").size()));
      NewTime();
      ExpectEveryPageAsPrinted();
      if (HasFatalFailure())
        return;
    }
  }
}

// The program's Append writes over a Ctrl+Z among the last 128 bytes.
TEST_F(LineIndexTest, TextContinuedOverItsCtrlZ) {
  std::string bytes = "COLOR 5";
  for (int n = 1; n <= 200; ++n)
    bytes += "\r\nline " + std::to_string(n);
  Write(bytes + "\x1a\x1a");
  Follow();
  EXPECT_EQ(index_.lines(), 200);
  std::fstream out(dir_.path() / kName, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(bytes.size()));
  out << "\r\ncontinued";
  out.close();
  NewTime();
  ExpectEveryPageAsPrinted();
  EXPECT_EQ(index_.lines(), 201);
}

// A file that did not grow, or grew with other bytes at its start or before its old end, is
// learned again from the start.
TEST_F(LineIndexTest, ChangedFileIsLearnedAgain) {
  std::mt19937 random(13);
  const std::string first = MixedTranscript(random, 300);
  index_ = LineIndex(kFine);
  Write(first);
  Follow();

  std::string same_size = first;
  same_size.replace(same_size.size() / 3, 2, "\r\n");
  Write(same_size);
  NewTime();
  ExpectEveryPageAsPrinted();

  std::string other_start = same_size;
  other_start.replace(12, 1, "\x0c");
  Write(other_start + "\r\nmore");
  NewTime();
  ExpectEveryPageAsPrinted();

  std::string other_end = other_start + "\r\nmore";
  other_end.replace(other_end.size() - 300, 2, "\r\n");
  Write(other_end + "\r\nand more");
  NewTime();
  ExpectEveryPageAsPrinted();

  Write(first.substr(0, first.size() / 4));
  NewTime();
  ExpectEveryPageAsPrinted();
}

// The same name for another file (a new text renamed the old one away) is another file.
TEST_F(LineIndexTest, AnotherFileUnderTheSameNameIsLearnedAfresh) {
  std::mt19937 random(17);
  const std::string old_text = MixedTranscript(random, 200);
  Write(old_text);
  Follow();
  files_.CloseFile(kIndexed);
  fs::rename(dir_.path() / kName, dir_.path() / "OLD.TXT");
  // The same bytes and more, in a new file: only its identity tells.
  Write(old_text + "\r\nnew\tline");
  ExpectEveryPageAsPrinted();
}

}  // namespace
