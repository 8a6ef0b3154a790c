#include "console/typing_loop.h"

#include "console/keys.h"
#include "console/title_bar.h"
#include "console/transcript.h"
#include "sound/playback.h"

namespace console {

namespace {

constexpr const char* kCursorMark = "_";
// From this many lines on, every Enter has scrolled the header away: it is drawn again.
constexpr int kRedrawLineCount = 22;

void WriteLineEnd(services::Runtime& rt) {
  rt.files.WriteLine(kTranscriptFile, "");
}

// The new form's first key is text whatever it is: Esc and the at sign included. Like every
// key it is in the file before it shows, or a kill during its cue would lose a shown key.
void TypeFirstKey(services::Runtime& rt, const std::string& key) {
  if (key == kEnterKey) {
    WriteLineEnd(rt);
    ++rt.vars.LineCount;
  } else {
    rt.files.WriteText(kTranscriptFile, key);
  }
  rt.screen.PrintText(key);
  sound::PlayKeyCue(rt);
}

MainState EndTyping(services::Runtime& rt, MainState next) {
  rt.files.CloseFile(kTranscriptFile);
  rt.screen.ClearScreen();
  rt.vars.LineCount = 0;
  return next;
}

// The appending form has its line end in the file before anything moves on the screen.
void TypeEnter(services::Runtime& rt, TypingStart start) {
  auto& vars = rt.vars;
  const bool append = start == TypingStart::kAppendToTranscript;
  if (append)
    WriteLineEnd(rt);
  ++vars.LineCount;
  rt.screen.PlaceCursor(vars.SavedRow, vars.SavedCol);
  rt.screen.PrintText(" ");
  if (!append)
    WriteLineEnd(rt);
  rt.screen.PrintLine("");
  if (vars.LineCount >= kRedrawLineCount) {
    DrawTitleBar(rt, kTypingStatus);
    rt.screen.PlaceCursor(vars.SavedRow, 1);
    SetTextColour(rt);
  }
}

}  // namespace

MainState RunTypingLoop(services::Runtime& rt, TypingStart start, const std::string& first_key) {
  auto& vars = rt.vars;
  auto& screen = rt.screen;
  std::string previous_key;
  if (start == TypingStart::kFirstKeyTyped) {
    TypeFirstKey(rt, first_key);
    previous_key = first_key;
  }
  for (;;) {
    // Behind a full row these name column 1 of the next one, where the mark starts it.
    vars.SavedRow = static_cast<std::int16_t>(screen.CursorRow());
    vars.SavedCol = static_cast<std::int16_t>(screen.CursorColumn());
    screen.PrintText(kCursorMark);
    if (previous_key == kEnterKey)
      sound::PlayReturnCue(rt);
    screen.PlaceCursor(vars.SavedRow, vars.SavedCol);

    const std::string key = ReadKey(rt);
    previous_key = key;
    if (key.empty())
      continue;
    if (key == kAtSignKey)
      return EndTyping(rt, MainState::kColourMenu);
    if (key == kEscapeKey)
      return EndTyping(rt, MainState::kViewTranscript);
    if (key == kEnterKey) {
      // No key cue: the return cue plays at the next pass, before the next key is read.
      TypeEnter(rt, start);
      continue;
    }
    rt.files.WriteText(kTranscriptFile, key);
    screen.PrintText(key);
    sound::PlayKeyCue(rt);
  }
}

}  // namespace console
