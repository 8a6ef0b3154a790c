#include "services/line_index.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "services/plain_text.h"
#include "services/text.h"

namespace services {
namespace {

// Plain lines end a row each at least; this many scroll all 24 rows of the print window out
// from wherever the cursor stood, so that none of what stood there is left.
constexpr std::int64_t kLinesThatClearTheWindow = 2 * Screen::kLastPrintRow - 1;

// The shadow screen's colours, which only tell its cells apart: what the clear before the
// text left, and what the text wrote.
constexpr int kShadowBefore = 0;
constexpr int kShadowText = 1;

// A zone goes onto the shadow screen once it is this share of the pictures' spacing long:
// the lines printed again to start the shadow are few, and a zone that ends before its first
// picture costs no more than printing it.
constexpr std::uint64_t kShadowStart = 16;

// A file that grows is written at its end, where the program's Append also overwrites a
// Ctrl+Z among the last bytes: what stood before those stays.
constexpr std::uint64_t kRewrittenTail = 128;
// The bytes compared before a grown file is learned on: its start, and those before the
// place where learning goes on.
constexpr std::size_t kCheckedBytes = 4096;

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCtrlZ = 26;
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;

// Whether a byte of the word is 0.
bool HasZeroByte(std::uint64_t word) {
  return ((word - kEveryByte) & ~word & kTopBits) != 0;
}

// Whether the bytes hold a code that ReadLine treats apart from the text: NUL, LF or Ctrl+Z.
bool HoldsReaderCodes(const unsigned char* bytes, std::size_t length) {
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= length; at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    if (HasZeroByte(word) || HasZeroByte(word ^ (kEveryByte * kLf)) ||
        HasZeroByte(word ^ (kEveryByte * kCtrlZ))) {
      return true;
    }
  }
  for (; at < length; ++at) {
    if (bytes[at] == 0 || bytes[at] == kLf || bytes[at] == kCtrlZ)
      return true;
  }
  return false;
}

// Takes the next line as ReadLine would when its bytes, read ahead already, are a text and a
// CR LF: no NUL, LF or Ctrl+Z among them and no more than the longest text. Other lines are
// left to ReadLine (false).
bool TakeSimpleLine(FileTable& files, int number, std::string& text) {
  const std::span<const unsigned char> ahead = files.PeekInput(number);
  const std::size_t searched = std::min<std::size_t>(ahead.size(), kMaxTextLength + 1);
  const void* cr = std::memchr(ahead.data(), kCr, searched);
  if (cr == nullptr)
    return false;
  const auto length =
      static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - ahead.data());
  if (length + 1 >= ahead.size() || ahead[length + 1] != kLf ||
      HoldsReaderCodes(ahead.data(), length)) {
    return false;
  }
  text.assign(reinterpret_cast<const char*>(ahead.data()), length);
  files.SkipInput(number, length + 2);
  return true;
}

}  // namespace

// A screen of the index's own, on which the lines are printed while pictures are taken.
struct LineIndex::Shadow {
  class NoDisplay final : public host::Display {
   public:
    void Changed(host::FrameView&) override {}
    void Present(host::FrameView&) override {}
    void Beep() override {}
  };

  // As a page starts: cleared, then the text colour, the cursor on the first row.
  void Reset(int first_row) {
    screen.SetColour(kShadowBefore);
    screen.ClearScreen();
    screen.SetColour(kShadowText);
    screen.PlaceCursor(first_row, 1);
  }

  NoDisplay display;
  Screen screen{display};
};

LineIndex::LineIndex(LineIndexSpacing spacing) : spacing_(spacing) {}
LineIndex::~LineIndex() = default;
LineIndex::LineIndex(LineIndex&&) noexcept = default;
LineIndex& LineIndex::operator=(LineIndex&&) noexcept = default;

void LineIndex::Follow(FileTable& files, int number, int first_row) {
  const FileStamp stamp = files.Stamp(number);
  const std::uint64_t text_start = files.InputPosition(number);
  const bool same_text = learned_ && text_start == text_start_ && first_row == first_row_;
  if (same_text && stamp == stamp_)
    return;
  const bool grown =
      same_text && stamp.identity == stamp_.identity && CanResume(files, number, stamp);
  learned_ = false;
  Pass pass = grown ? Resume(files, number) : Restart(text_start, first_row);
  stamp_ = stamp;
  Learn(files, number, pass);
  Finish(files, number, pass);
  learned_ = true;
}

LineIndex::Pass LineIndex::Restart(std::uint64_t text_start, int first_row) {
  text_start_ = text_start;
  first_row_ = first_row;
  marks_.assign(1, Mark{0, text_start});
  zones_.clear();
  pictures_.clear();
  Pass pass;
  pass.offset = text_start;
  pass.plain_run = kLinesThatClearTheWindow;
  return pass;
}

// Only a file that grew is taken as written on at its end; its start and the bytes before
// the resume mark must still be what they were.
bool LineIndex::CanResume(FileTable& files, int number, const FileStamp& stamp) {
  if (stamp.data.size <= stamp_.data.size)
    return false;
  return files.ReadAt(number, 0, start_check_.size()) == start_check_ &&
         files.ReadAt(number, resume_.offset - resume_check_.size(), resume_check_.size()) ==
             resume_check_;
}

// Forgets what lies behind the resume mark; the zone it falls in stays open, its end taken
// as that mark, since which of its last lines are plain is not kept.
LineIndex::Pass LineIndex::Resume(FileTable& files, int number) {
  const auto behind = [&](std::int64_t line) { return line > resume_.line; };
  std::erase_if(marks_, [&](const Mark& mark) { return behind(mark.line); });
  std::erase_if(pictures_, [&](const Picture& picture) { return behind(picture.line); });
  std::erase_if(zones_, [&](const Zone& zone) { return behind(zone.first); });
  Pass pass;
  pass.line = resume_.line;
  pass.offset = resume_.offset;
  pass.plain_run = kLinesThatClearTheWindow;
  if (!zones_.empty()) {
    Zone& zone = zones_.back();
    zone.last = std::min(zone.last, resume_.line);
    pass.plain_run = std::min(resume_.line - zone.last, kLinesThatClearTheWindow);
    pass.zone_open = pass.plain_run < kLinesThatClearTheWindow;
  }
  if (pass.zone_open) {
    if (!pictures_.empty() && pictures_.back().line >= zones_.back().first) {
      pass.since_picture = pictures_.back().offset;
    } else {
      SeekBehindLine(files, number, zones_.back().first - 1);
      pass.since_picture = files.InputPosition(number);
    }
  }
  return pass;
}

void LineIndex::Learn(FileTable& files, int number, Pass& pass) {
  files.SeekInput(number, pass.offset);
  PlainTextState scan;
  std::uint64_t position = pass.offset;  // where the scan stands, inside a line or not
  bool mark_due = false;                 // behind a line end that is to be marked
  bool exact = false;                    // the lines are taken one by one
  std::uint64_t exact_until = 0;
  std::string text;
  for (;;) {
    if (!exact) {
      std::span<const unsigned char> piece = files.PeekInput(number);
      if (piece.empty()) {
        if (mark_due)
          marks_.push_back(Mark{pass.line, position});
        if (scan.line_length > 0) {
          // The last line, without a line end.
          ++pass.line;
          CountPlainLines(pass, 1);
        }
        pass.offset = position;
        return;
      }
      const Mark& last = marks_.back();
      const std::uint64_t bytes_since = position - last.offset;
      std::uint64_t max_line_ends = 1;
      if (mark_due) {
        max_line_ends = 0;
      } else if (bytes_since < spacing_.bytes_per_mark) {
        max_line_ends = static_cast<std::uint64_t>(
            std::max<std::int64_t>(1, spacing_.lines_per_mark - (pass.line - last.line)));
        piece = piece.first(
            std::min<std::uint64_t>(piece.size(), spacing_.bytes_per_mark - bytes_since));
      }
      const PlainTextRun run = ScanPlainText(piece, scan, max_line_ends);
      files.SkipInput(number, run.bytes);
      position += run.bytes;
      pass.line += static_cast<std::int64_t>(run.line_ends);
      CountPlainLines(pass, run.line_ends);
      if (max_line_ends > 0 && run.line_ends == max_line_ends)
        mark_due = true;
      if (mark_due && !scan.after_cr) {
        marks_.push_back(Mark{pass.line, position});
        mark_due = false;
      }
      if (!run.stopped_short)
        continue;
      // The exact reader takes the lines that touch the block where plain text stopped.
      pass.offset = position - scan.line_length;
      exact_until = position + kPlainTextBlock;
      files.SeekInput(number, pass.offset);
      scan = PlainTextState{};
      exact = true;
    }
    if (files.AtEndOfFile(number))
      return;
    if (!TakeSimpleLine(files, number, text))
      text = files.ReadLine(number);
    const std::uint64_t line_start = pass.offset;
    ++pass.line;
    pass.offset = files.InputPosition(number);
    if (IsPlainLine(text)) {
      CountPlainLines(pass, 1);
    } else {
      CountLineOfMore(pass, line_start);
    }
    if (pass.shadow_printing) {
      shadow_->screen.PrintLine(text);
      if (pass.offset - pass.since_picture >= spacing_.bytes_per_picture)
        TakePicture(pass);
    } else if (pass.zone_open &&
               pass.offset - pass.since_picture >= spacing_.bytes_per_picture / kShadowStart) {
      StartShadow(files, number, pass);
    }
    MarkWhenDue(pass);
    if (!pass.shadow_printing && pass.offset >= exact_until) {
      exact = false;
      position = pass.offset;
    }
  }
}

void LineIndex::Finish(FileTable& files, int number, const Pass& pass) {
  lines_ = pass.line;
  // A zone that lasts to the end leaves the screen of the last page on the shadow screen.
  if (pass.shadow_printing && (pictures_.empty() || pictures_.back().line < pass.line)) {
    Pass end = pass;
    TakePicture(end);
  }
  const std::uint64_t kept_size = stamp_.data.size - std::min(stamp_.data.size, kRewrittenTail);
  const std::uint64_t resume_limit = std::min(pass.offset, kept_size);
  const auto after =
      std::upper_bound(marks_.begin(), marks_.end(), resume_limit,
                       [](std::uint64_t offset, const Mark& mark) { return offset < mark.offset; });
  // A file too short to keep anything of is learned on from its text's start.
  resume_ = after == marks_.begin() ? marks_.front() : *(after - 1);
  start_check_ = files.ReadAt(number, 0, std::min<std::uint64_t>(resume_.offset, kCheckedBytes));
  const std::uint64_t checked = std::min<std::uint64_t>(resume_.offset, kCheckedBytes);
  resume_check_ = files.ReadAt(number, resume_.offset - checked, checked);
}

void LineIndex::CountPlainLines(Pass& pass, std::uint64_t count) {
  if (count == 0)
    return;
  pass.plain_run =
      std::min(pass.plain_run + static_cast<std::int64_t>(count), kLinesThatClearTheWindow);
  if (pass.zone_open && pass.plain_run >= kLinesThatClearTheWindow) {
    pass.zone_open = false;
    pass.shadow_printing = false;
  }
}

void LineIndex::CountLineOfMore(Pass& pass, std::uint64_t line_start) {
  if (pass.zone_open) {
    zones_.back().last = pass.line;
  } else {
    zones_.push_back(Zone{pass.line, pass.line});
    pass.zone_open = true;
    pass.since_picture = line_start;
  }
  pass.plain_run = 0;
}

void LineIndex::MarkWhenDue(const Pass& pass) {
  const Mark& last = marks_.back();
  if (pass.line - last.line >= spacing_.lines_per_mark ||
      pass.offset - last.offset >= spacing_.bytes_per_mark) {
    marks_.push_back(Mark{pass.line, pass.offset});
  }
}

// A zone grew long: its lines go onto the shadow screen from here on, which starts as the
// screen behind the line just read; the zone's pictures follow at their spacing.
void LineIndex::StartShadow(FileTable& files, int number, Pass& pass) {
  if (!shadow_)
    shadow_ = std::make_unique<Shadow>();
  shadow_->Reset(first_row_);
  PrintLines(files, number, shadow_->screen, pass.line);
  pass.shadow_printing = true;
}

void LineIndex::TakePicture(Pass& pass) {
  const Screen::PrintWindow window = shadow_->screen.SavePrintWindow();
  Picture& picture = pictures_.emplace_back();
  picture.line = pass.line;
  picture.offset = pass.offset;
  std::size_t cell = 0;
  for (const auto& row : window.rows) {
    for (const host::TextCell& text_cell : row) {
      picture.codes[cell] = text_cell.code;
      picture.in_text_colour[cell] = text_cell.attribute == kShadowText;
      ++cell;
    }
  }
  picture.row = window.row;
  picture.column = window.column;
  picture.wrap_pending = window.wrap_pending;
  pass.since_picture = pass.offset;
}

std::int64_t LineIndex::PrintingStart(std::int64_t last, const Picture** picture) const {
  *picture = nullptr;
  const auto plain_start = [](std::int64_t line) {
    return std::max<std::int64_t>(0, line - kLinesThatClearTheWindow);
  };
  const auto zone_after =
      std::upper_bound(zones_.begin(), zones_.end(), last,
                       [](std::int64_t line, const Zone& zone) { return line < zone.first; });
  if (zone_after == zones_.begin() || last - (zone_after - 1)->last >= kLinesThatClearTheWindow)
    return plain_start(last);
  const Zone& zone = *(zone_after - 1);
  const auto picture_after =
      std::upper_bound(pictures_.begin(), pictures_.end(), last,
                       [](std::int64_t line, const Picture& taken) { return line < taken.line; });
  if (picture_after != pictures_.begin() && (picture_after - 1)->line >= zone.first) {
    *picture = &*(picture_after - 1);
    return (*picture)->line;
  }
  // The plain lines before the zone leave a screen that holds nothing of before them.
  return plain_start(zone.first - 1);
}

void LineIndex::SeekBehindLine(FileTable& files, int number, std::int64_t line) const {
  const auto after =
      std::upper_bound(marks_.begin(), marks_.end(), line,
                       [](std::int64_t wanted, const Mark& mark) { return wanted < mark.line; });
  const Mark& mark = *(after - 1);
  files.SeekInput(number, mark.offset);
  for (std::int64_t read = mark.line; read < line; ++read)
    files.ReadLine(number);
}

void LineIndex::PrintLines(FileTable& files, int number, Screen& screen, std::int64_t last) {
  const Picture* picture = nullptr;
  const std::int64_t start = PrintingStart(last, &picture);
  if (picture != nullptr) {
    // The cells the clear left keep the colour they have on this screen.
    const std::uint8_t before = screen.Cell(first_row_, 1).attribute;
    const std::uint8_t text = screen.attribute();
    Screen::PrintWindow window;
    std::size_t cell = 0;
    for (auto& row : window.rows) {
      for (host::TextCell& text_cell : row) {
        text_cell.code = picture->codes[cell];
        text_cell.attribute = picture->in_text_colour[cell] ? text : before;
        ++cell;
      }
    }
    window.row = picture->row;
    window.column = picture->column;
    window.wrap_pending = picture->wrap_pending;
    window.attribute = text;
    screen.RestorePrintWindow(window);
    files.SeekInput(number, picture->offset);
  } else {
    SeekBehindLine(files, number, start);
  }
  for (std::int64_t line = start; line < last; ++line)
    screen.PrintLine(files.ReadLine(number));
}

}  // namespace services
