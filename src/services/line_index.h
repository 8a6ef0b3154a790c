#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/files.h"
#include "services/screen.h"

namespace services {

// How finely a LineIndex keeps what it learns. The defaults hold a gigabyte of typed text in
// about two megabytes and keep every page within a few hundred kilobytes of reading.
struct LineIndexSpacing {
  std::int64_t lines_per_mark = 256;                       // a line start kept at least this often
  std::uint64_t bytes_per_mark = std::uint64_t{64} << 10;  // and at the first after this many bytes
  // Where lines print more than glyphs, a picture of the screen at least this often.
  std::uint64_t bytes_per_picture = std::uint64_t{256} << 10;
};

// What is known of the lines of a text file after its first line, as ReadLine reads them, and
// of the screen that printing them leaves, each with PrintLine from row `first_row` of a
// cleared screen: where lines start, how many there are, where the readable text ends, and
// pictures of that screen where earlier lines decide what a later page shows.
//
// Printing plain text (Plain text, services/plain_text.h) only writes glyphs and ends rows, and
// 47 such lines scroll every row of the print window out, whatever stood there: the screen
// after them is what printing those 47 lines alone leaves. So a page needs nothing but its
// last 47 lines, unless a line among them does more (a Home, a clear, a cursor move); then the
// index knows the lines where that is so, and the page is printed from the last picture of
// the screen before it, or from 47 plain lines before the first such line.
//
// The index learns the file in one pass over its bytes: plain text a block of 64 bytes at a
// time; lines that are more one by one, as ReadLine takes them. It is kept while the file's stamp
// stays; a file that grew (another copy of the program writing it) is learned on from a
// little before its old end, when what stood before that is still there; any other change,
// from the start.
class LineIndex {
 public:
  explicit LineIndex(LineIndexSpacing spacing = {});
  ~LineIndex();
  LineIndex(LineIndex&&) noexcept;
  LineIndex& operator=(LineIndex&&) noexcept;
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  // Brings what is known up to date with Input file `number`, whose ReadLine stands behind
  // its first line. Failures of the file reach the caller; what was learned of it then is
  // learned again next time.
  void Follow(FileTable& files, int number, int first_row);

  // The text lines: the lines after the first, up to the end of the data or a Ctrl+Z.
  std::int64_t lines() const { return lines_; }

  // Leaves `screen` as printing lines 1 to `last` (at most lines()) would leave it, and
  // ReadLine of `number` behind line `last`. `screen` stands as it does before the first of
  // them: cleared in the colour of before, the text colour set, the cursor on `first_row` in
  // column 1. Only the last lines are printed, from a picture of the screen where one is
  // needed; their bells ring as printing rings them. Follow comes first.
  void PrintLines(FileTable& files, int number, Screen& screen, std::int64_t last);

 private:
  static constexpr int kPictureRows = Screen::kLastPrintRow;
  static constexpr std::size_t kPictureCells =
      static_cast<std::size_t>(kPictureRows) * Screen::kColumns;

  // A line start: `line` lines end before `offset`.
  struct Mark {
    std::int64_t line = 0;
    std::uint64_t offset = 0;
  };
  // Lines that print more than glyphs, from `first` to `last`, and the plain lines between
  // them, no 47 of which stand in a row.
  struct Zone {
    std::int64_t first = 0;
    std::int64_t last = 0;
  };
  // The screen behind line `line` (which ends before `offset`): each cell's code, and whether
  // it was written in the text colour or still holds the clear of before.
  struct Picture {
    std::int64_t line = 0;
    std::uint64_t offset = 0;
    std::array<std::uint8_t, kPictureCells> codes{};
    std::bitset<kPictureCells> in_text_colour;
    int row = 1;
    int column = 1;
    bool wrap_pending = false;
  };
  // Where a pass over the file stands: `line` lines end before `offset`.
  struct Pass {
    std::int64_t line = 0;
    std::uint64_t offset = 0;
    std::int64_t plain_run = 0;       // plain lines since the last that is not
    bool zone_open = false;           // the last zone may grow still
    std::uint64_t since_picture = 0;  // the start of the open zone, or its last picture
    bool shadow_printing = false;     // every line goes onto the shadow screen too
  };
  struct Shadow;

  Pass Restart(std::uint64_t text_start, int first_row);
  bool CanResume(FileTable& files, int number, const FileStamp& stamp);
  Pass Resume(FileTable& files, int number);
  void Learn(FileTable& files, int number, Pass& pass);
  void Finish(FileTable& files, int number, const Pass& pass);

  void CountPlainLines(Pass& pass, std::uint64_t count);
  void CountLineOfMore(Pass& pass, std::uint64_t line_start);
  void MarkWhenDue(const Pass& pass);
  void StartShadow(FileTable& files, int number, Pass& pass);
  void TakePicture(Pass& pass);

  // Where printing starts for a screen behind line `last`: a line whose screen is the
  // picture given, or any screen (nullptr).
  std::int64_t PrintingStart(std::int64_t last, const Picture** picture) const;
  void SeekBehindLine(FileTable& files, int number, std::int64_t line) const;

  LineIndexSpacing spacing_;
  bool learned_ = false;
  FileStamp stamp_{};
  std::uint64_t text_start_ = 0;
  int first_row_ = 1;
  std::int64_t lines_ = 0;
  std::vector<Mark> marks_;
  std::vector<Zone> zones_;
  std::vector<Picture> pictures_;
  // Where a file that grew is learned on from, and the bytes that must still stand at its
  // start and before that mark.
  Mark resume_{};
  std::string start_check_;
  std::string resume_check_;
  std::unique_ptr<Shadow> shadow_;
};

}  // namespace services
