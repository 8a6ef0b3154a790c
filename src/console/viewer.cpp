#include "console/viewer.h"

#include <optional>

#include "console/keys.h"
#include "console/title_bar.h"
#include "console/transcript.h"
#include "console/typing_loop.h"
#include "services/text.h"

namespace console {

namespace {

// Empty: stay in the viewer and read the next key.
using KeyResult = std::optional<MainState>;

struct KeyRow {
  bool (*applies)(const std::string& key);
  KeyResult (*act)(services::Runtime& rt);
};

bool IsLetter(const std::string& key, const char* letter) {
  return services::UpperCase(key) == letter;
}

// Every move reads the transcript again from its first line up to the new bottom line.
void Redraw(services::Runtime& rt, std::int32_t target, PageEnd end) {
  auto& vars = rt.vars;
  vars.LineCount = 0;
  ReopenTranscript(rt);
  ShowPage(rt, end, target);
  rt.files.CloseFile(kTranscriptFile);
  vars.ShownLines = vars.LineCount;
  DrawTitleBar(rt, kViewerStatus);
}

KeyResult MoveUp(services::Runtime& rt) {
  const auto& vars = rt.vars;
  if (vars.ShownLines == kPageLines || vars.TotalLines <= kPageLines) {
    DrawStopBar(rt, kViewerStatus);
  } else {
    // The target lies below TotalLines, so no end-of-file test is needed.
    Redraw(rt, vars.ShownLines - 1, PageEnd::kAtLine);
  }
  return std::nullopt;
}

KeyResult MoveDown(services::Runtime& rt) {
  const auto& vars = rt.vars;
  if (vars.TotalLines == vars.ShownLines) {
    DrawStopBar(rt, kViewerStatus);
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

// The main loop shows the last page again and counts the lines afresh.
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

// Typing continues on the row below the last shown line; LineCount is TotalLines here,
// whichever way the window reached the end.
KeyResult Append(services::Runtime& rt) {
  auto& vars = rt.vars;
  vars.TypingMode = -1;
  if (vars.TotalLines > vars.ShownLines && LoadLastPage(rt) == 0)
    return MainState::kColourMenu;
  DrawTitleBar(rt, kTypingStatus);
  rt.files.OpenFile(kTranscriptName, kTranscriptFile, services::FileMode::kAppend);
  rt.screen.PlaceCursor(vars.SavedRow, 1);
  SetTextColour(rt);
  // The appended text always begins a line of its own.
  rt.files.WriteLine(kTranscriptFile, "");
  return RunTypingLoop(rt, TypingStart::kAppendToTranscript);
}

// The first row that applies decides; a key that no row takes is ignored. With TypingMode
// false the arrows arrive as their scan-code characters, which are also the capital letters
// H and P.
constexpr KeyRow kKeyTable[] = {
    {[](const std::string& key) { return services::CodeOf(key) == services::kScanUp; }, MoveUp},
    {[](const std::string& key) { return services::CodeOf(key) == services::kScanDown; }, MoveDown},
    {[](const std::string& key) { return IsLetter(key, "B"); }, FirstPage},
    {[](const std::string& key) { return IsLetter(key, "E"); }, LastPage},
    {[](const std::string& key) { return IsLetter(key, "R"); }, Reset},
    {[](const std::string& key) { return key == kEscapeKey; }, Leave},
    {[](const std::string& key) { return IsLetter(key, "C"); }, Append},
};

}  // namespace

MainState RunViewer(services::Runtime& rt) {
  for (;;) {
    const std::string key = ReadKey(rt);
    for (const KeyRow& row : kKeyTable) {
      if (!row.applies(key))
        continue;
      if (const KeyResult next = row.act(rt))
        return *next;
      break;
    }
  }
}

}  // namespace console
