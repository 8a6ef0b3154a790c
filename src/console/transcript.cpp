#include "console/transcript.h"

#include <string>
#include <string_view>

#include "console/title_bar.h"
#include "services/service_error.h"
#include "services/text.h"

namespace console {

namespace {

constexpr const char* kColourWord = "COLOR";
constexpr const char* kColourLinePrefix = "COLOR ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kHighestColourNumber = static_cast<int>(kHighestTextColour);
// No file the program writes for an empty text is longer than the colour line of 15.
constexpr std::size_t kLongestColourLine = std::string_view("COLOR 15\r\n").size();
// The colour stands from the sixth character of the colour line on, behind "COLOR ".
constexpr int kColourStart = 6;
constexpr int kFirstTextRow = 3;

// A page this near the start costs no more when read from the first line than from what the
// index knows, and needs no look at the rest of the file.
constexpr std::int32_t kLinesReadFromTheStart = 2 * services::Screen::kLastPrintRow;

// A page rings at most one bell, and only when the lines it printed hold one.
class BellsHeld {
 public:
  explicit BellsHeld(services::Screen& screen) : screen_(screen) { screen_.HoldBells(); }
  ~BellsHeld() { screen_.ReleaseBells(); }
  BellsHeld(const BellsHeld&) = delete;
  BellsHeld& operator=(const BellsHeld&) = delete;

 private:
  services::Screen& screen_;
};

// Prints the lines from where file 1 stands, one after the other, to the page's end.
void ShowLinesFromTheStart(services::Runtime& rt, PageEnd end, std::int32_t last_line) {
  const bool ends_at_file_end = end != PageEnd::kAtLine;
  for (;;) {
    rt.screen.PrintLine(rt.files.ReadLine(kTranscriptFile));
    ++rt.vars.LineCount;
    if (rt.vars.LineCount == last_line)
      return;
    if (ends_at_file_end && rt.files.AtEndOfFile(kTranscriptFile))
      return;
  }
}

// Opens the transcript, applies its colour line and puts the cursor on the first text row.
void OpenAndApplyColour(services::Runtime& rt) {
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kInput);
  ApplyColourLine(rt, rt.files.ReadLine(kTranscriptFile));
  rt.screen.PlaceCursor(kFirstTextRow, 1);
  rt.vars.LineCount = 0;
}

// The cursor behind the last line is taken before the header moves it.
void FinishPage(services::Runtime& rt) {
  rt.files.CloseFile(kTranscriptFile);
  rt.vars.SavedRow = static_cast<std::int16_t>(rt.screen.CursorRow());
  rt.vars.SavedCol = static_cast<std::int16_t>(rt.screen.CursorColumn());
  DrawTitleBar(rt, kViewerStatus);
}

// The page loaders' own error trap: the failure is reported on the screen and the loader
// returns false.
int ReportLoadFailure(services::Runtime& rt, const services::ServiceError& failure) {
  rt.files.CloseAllFiles();
  rt.screen.PrintLine("Error: " + services::ErrorMessage(failure.number()));
  return 0;
}

// The colours the menu hands on (the digits as typed, or the fallback), as the colour line
// writes them: no blank, no sign, no leading zero.
bool IsWrittenColour(std::string_view colour) {
  for (int number = 1; number <= kHighestColourNumber; ++number) {
    if (colour == std::to_string(number))
      return true;
  }
  return false;
}

// What a new text writes before its first key reaches the file: the colour line, with or
// without its line end (a text ended before its line end was written).
bool IsBareColourLine(std::string_view bytes) {
  if (!bytes.starts_with(kColourLinePrefix))
    return false;
  bytes.remove_prefix(std::string_view(kColourLinePrefix).size());
  if (bytes.ends_with(kLineEnd))
    bytes.remove_suffix(kLineEnd.size());
  return IsWrittenColour(bytes);
}

// Whether a new text would erase anything the program did not write itself for an empty
// text. Any other file is kept, whatever its line ends: one saved by an editor with LF
// ends, or with a CR alone, is read as one long line and must not count as a colour line.
// A missing or empty transcript holds nothing.
bool HoldsText(services::Runtime& rt) {
  try {
    rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kInput);
  } catch (const services::ServiceError& failure) {
    if (failure.number() == services::kFileNotFound)
      return false;
    throw;
  }
  const std::int32_t length = rt.files.FileLength(kTranscriptFile);
  std::string start;
  if (length > 0 && static_cast<std::size_t>(length) <= kLongestColourLine)
    start = rt.files.ReadStart(kTranscriptFile, kLongestColourLine);
  rt.files.CloseFile(kTranscriptFile);
  return length > 0 && !IsBareColourLine(start);
}

}  // namespace

void StartTranscript(services::Runtime& rt) {
  if (HoldsText(rt))
    rt.files.KeepEarlierFile(kTranscriptName);
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kOutput);
  rt.files.WriteLine(kTranscriptFile, kColourLinePrefix + rt.vars.ColourText);
}

void ApplyColourLine(services::Runtime& rt, const std::string& line) {
  std::string& colour = rt.vars.ColourText;
  if (services::FindText(line, kColourWord) > 0) {
    colour = services::SubText(line, kColourStart, services::kRestOfText);
    const double value = services::NumericValue(colour);
    if (value <= 0 || value > kHighestTextColour)
      colour = kFallbackColour;
  } else {
    colour = kFallbackColour;
  }
  rt.screen.ClearScreen();
  SetTextColour(rt);
}

void SetTextColour(services::Runtime& rt) {
  const double value = services::NumericValue(rt.vars.ColourText);
  rt.screen.SetColour(static_cast<int>(services::RoundHalfEven(value)));
}

void ShowPage(services::Runtime& rt, PageEnd end, std::int32_t last_line) {
  const BellsHeld bells(rt.screen);
  const bool ends_at_line = end != PageEnd::kAtFileEnd;
  if (ends_at_line && last_line >= 1 && last_line <= kLinesReadFromTheStart) {
    ShowLinesFromTheStart(rt, end, last_line);
    return;
  }
  services::LineIndex& index = rt.transcript_lines;
  index.Follow(rt.files, kTranscriptFile, kFirstTextRow);
  const std::int64_t total = index.lines();
  const bool line_in_file = last_line >= 1 && last_line <= total;
  // Where the page ends, and whether the reading runs past the end of the file first, as
  // reading line by line would: a page to a line beyond the last, or a page of at least one
  // line in a file without any.
  std::int64_t shown = total;
  bool past_end = false;
  switch (end) {
    case PageEnd::kAtLine:
      shown = line_in_file ? last_line : total;
      past_end = !line_in_file;
      break;
    case PageEnd::kAtLineOrFileEnd:
      shown = line_in_file ? last_line : total;
      past_end = total == 0;
      break;
    case PageEnd::kAtFileEnd:
      break;
  }
  index.PrintLines(rt.files, kTranscriptFile, rt.screen, shown);
  rt.vars.LineCount += static_cast<std::int32_t>(shown);
  if (past_end)
    throw services::ServiceError(services::kInputPastEndOfFile);
}

int LoadFirstPage(services::Runtime& rt) {
  try {
    OpenAndApplyColour(rt);
    ShowPage(rt, PageEnd::kAtLineOrFileEnd, kPageLines);
    rt.vars.ShownLines = rt.vars.LineCount;
    FinishPage(rt);
    return -1;
  } catch (const services::ServiceError& failure) {
    return ReportLoadFailure(rt, failure);
  }
}

int LoadLastPage(services::Runtime& rt) {
  try {
    OpenAndApplyColour(rt);
    ShowPage(rt, PageEnd::kAtFileEnd);
    rt.vars.ShownLines = rt.vars.LineCount;
    rt.vars.TotalLines = rt.vars.LineCount;
    FinishPage(rt);
    return -1;
  } catch (const services::ServiceError& failure) {
    return ReportLoadFailure(rt, failure);
  }
}

void ReopenTranscript(services::Runtime& rt) {
  rt.vars.LineCount = 0;
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kInput);
  ApplyColourLine(rt, rt.files.ReadLine(kTranscriptFile));
  // Rows 1 and 2 stay blank for the header; the text starts on row 3.
  rt.screen.PrintLine("");
  rt.screen.PrintLine("");
}

}  // namespace console
