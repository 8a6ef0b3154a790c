/*
 * Shows a transcript page by page and turns keys into moves or into the next main state. Both
 * loaders open the transcript, take its first line as the colour, print the text through ShowLines
 * and close the file again; RunViewer then looks each key up in kKeyTable. The pieces share
 * LineCount, ShownLines and TotalLines in rt.vars. Of the functions here only LoadLastPage sets
 * TotalLines, which the moves compare with ShownLines to find the end of the text.
 */
#include "literal_viewer.h"

#include <cstdint>
#include <optional>
#include <string>

#include "console/keys.h"
#include "console/title_bar.h"
#include "console/transcript.h"
#include "console/typing_loop.h"
#include "services/service_error.h"
#include "services/text.h"

namespace literal_viewer {

namespace {

using console::kPageLines;
using console::kTranscriptFile;
using console::kTranscriptName;
using console::MainState;
using console::PageEnd;

constexpr int kFirstTextRow = 3;

// Leaves the file open just behind the colour line, so that LineCount counts text lines only.
void OpenAndApplyColour(services::Runtime& rt) {
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kInput);
  console::ApplyColourLine(rt, rt.files.ReadLine(kTranscriptFile));
  rt.screen.PlaceCursor(kFirstTextRow, 1);
  rt.vars.LineCount = 0;
}

void FinishPage(services::Runtime& rt) {
  rt.files.CloseFile(kTranscriptFile);
  // Saved before the title bar is drawn, so that Append can go back to the row where the text
  // ended.
  rt.vars.SavedRow = static_cast<std::int16_t>(rt.screen.CursorRow());
  rt.vars.SavedCol = static_cast<std::int16_t>(rt.screen.CursorColumn());
  console::DrawTitleBar(rt, console::kViewerStatus);
}

// The failure may have struck with the transcript open, so files are closed before it is reported.
// FirstPage and Append test for the 0; a page that loads gives -1.
int ReportLoadFailure(services::Runtime& rt, const services::ServiceError& failure) {
  rt.files.CloseAllFiles();
  rt.screen.PrintLine("Error: " + services::ErrorMessage(failure.number()));
  return 0;
}

// Only kAtFileEnd looks for the end before its first read, so a transcript without text lines
// passes there, while the other modes read at once. kAtLine never looks for the end: its last_line
// must be at least 1 and must exist. With kAtLineOrFileEnd, a last_line of 20 and 3 text lines,
// the loop stops with LineCount at 3.
void ShowLines(services::Runtime& rt, PageEnd end, std::int32_t last_line = 0) {
  const bool ends_at_line = end != PageEnd::kAtFileEnd;
  const bool ends_at_file_end = end != PageEnd::kAtLine;
  if (!ends_at_line && rt.files.AtEndOfFile(kTranscriptFile))
    return;
  for (;;) {
    rt.screen.PrintLine(rt.files.ReadLine(kTranscriptFile));
    ++rt.vars.LineCount;
    if (ends_at_line && rt.vars.LineCount == last_line)
      return;
    if (ends_at_file_end && rt.files.AtEndOfFile(kTranscriptFile))
      return;
  }
}

// Unlike OpenAndApplyColour this places no cursor: the page is printed on from where the cursor
// stands.
void Reopen(services::Runtime& rt) {
  rt.vars.LineCount = 0;
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kInput);
  console::ApplyColourLine(rt, rt.files.ReadLine(kTranscriptFile));
  rt.screen.PrintLine("");
  rt.screen.PrintLine("");
}

using KeyResult = std::optional<MainState>;

struct KeyRow {
  // Rows are tried in table order, and the first that applies takes the key.
  bool (*applies)(const std::string& key);
  // An empty result keeps the viewer running; a state ends it.
  KeyResult (*act)(services::Runtime& rt);
};

bool IsLetter(const std::string& key, const char* letter) {
  return services::UpperCase(key) == letter;
}

void Redraw(services::Runtime& rt, std::int32_t target, PageEnd end) {
  auto& vars = rt.vars;
  vars.LineCount = 0;
  Reopen(rt);
  ShowLines(rt, end, target);
  rt.files.CloseFile(kTranscriptFile);
  vars.ShownLines = vars.LineCount;
  console::DrawTitleBar(rt, console::kViewerStatus);
}

// ShownLines is the number of the window's bottom line, so it may not fall below a full page.
KeyResult MoveUp(services::Runtime& rt) {
  const auto& vars = rt.vars;
  if (vars.ShownLines == kPageLines || vars.TotalLines <= kPageLines) {
    console::DrawStopBar(rt, console::kViewerStatus);
  } else {
    Redraw(rt, vars.ShownLines - 1, PageEnd::kAtLine);
  }
  return std::nullopt;
}

KeyResult MoveDown(services::Runtime& rt) {
  const auto& vars = rt.vars;
  if (vars.TotalLines == vars.ShownLines) {
    console::DrawStopBar(rt, console::kViewerStatus);
  } else {
    Redraw(rt, vars.ShownLines + 1, PageEnd::kAtLineOrFileEnd);
  }
  return std::nullopt;
}

KeyResult FirstPage(services::Runtime& rt) {
  if (LoadFirstPage(rt) != 0)
    return std::nullopt;
  return MainState::kColourMenu;
}

KeyResult LastPage(services::Runtime&) {
  return MainState::kViewTranscript;
}

KeyResult Reset(services::Runtime& rt) {
  rt.screen.ClearScreen();
  rt.vars.LineCount = 0;
  return MainState::kColourMenu;
}

KeyResult Leave(services::Runtime&) {
  return MainState::kExitProgram;
}

KeyResult Append(services::Runtime& rt) {
  auto& vars = rt.vars;
  vars.TypingMode = -1;
  // Typing goes on at the end of the text, so a window further up first loads the last page, which
  // also renews SavedRow.
  if (vars.TotalLines > vars.ShownLines && LoadLastPage(rt) == 0)
    return MainState::kColourMenu;
  console::DrawTitleBar(rt, console::kTypingStatus);
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kAppend);
  rt.screen.PlaceCursor(vars.SavedRow, 1);
  console::SetTextColour(rt);
  // Ends the transcript's last line, so that the typed text starts on a new one.
  rt.files.WriteLine(kTranscriptFile, "");
  return console::RunTypingLoop(rt, console::TypingStart::kAppendToTranscript);
}

constexpr KeyRow kKeyTable[] = {
    {[](const std::string& key) { return services::CodeOf(key) == services::kScanUp; }, MoveUp},
    {[](const std::string& key) { return services::CodeOf(key) == services::kScanDown; }, MoveDown},
    {[](const std::string& key) { return IsLetter(key, "B"); }, FirstPage},
    {[](const std::string& key) { return IsLetter(key, "E"); }, LastPage},
    {[](const std::string& key) { return IsLetter(key, "R"); }, Reset},
    {[](const std::string& key) { return key == console::kEscapeKey; }, Leave},
    {[](const std::string& key) { return IsLetter(key, "C"); }, Append},
};

}  // namespace

int LoadFirstPage(services::Runtime& rt) {
  try {
    OpenAndApplyColour(rt);
    ShowLines(rt, PageEnd::kAtLineOrFileEnd, kPageLines);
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
    ShowLines(rt, PageEnd::kAtFileEnd);
    rt.vars.ShownLines = rt.vars.LineCount;
    rt.vars.TotalLines = rt.vars.LineCount;
    FinishPage(rt);
    return -1;
  } catch (const services::ServiceError& failure) {
    return ReportLoadFailure(rt, failure);
  }
}

MainState RunViewer(services::Runtime& rt) {
  for (;;) {
    const std::string key = console::ReadKey(rt);
    for (const KeyRow& row : kKeyTable) {
      if (!row.applies(key))
        continue;
      if (const KeyResult next = row.act(rt))
        return *next;
      break;
    }
  }
}

}  // namespace literal_viewer
