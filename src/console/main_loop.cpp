#include "console/main_loop.h"

#include "console/keys.h"
#include "console/title_bar.h"
#include "console/transcript.h"
#include "console/typing_loop.h"
#include "console/viewer.h"
#include "services/service_error.h"
#include "services/system.h"
#include "services/text.h"

namespace console {

namespace {

constexpr int kMessageRow = 3;
constexpr int kFirstTypedRow = 4;
constexpr int kLeavingColour = 7;
// Blanks that clear what the colour entry left on the message row.
constexpr int kPromptBlanks = 30;
constexpr int kMessageBlanks = 40;

MainState ColourMenu(services::Runtime& rt) {
  rt.vars.ColourText = "";
  DrawTitleBar(rt, kMenuStatus);
  const std::string choice = EnterColour(rt);
  if (choice == kEscapeKey)
    return MainState::kExitProgram;
  if (choice == "L")
    return MainState::kViewTranscript;
  // The colour is checked only when the transcript is started.
  rt.vars.ColourText = choice;
  return MainState::kNewTranscript;
}

MainState NewTranscript(services::Runtime& rt) {
  auto& vars = rt.vars;
  auto& screen = rt.screen;
  vars.TypingMode = 0;
  const double value = services::NumericValue(vars.ColourText);
  const bool valid = value > 0 && value <= kHighestTextColour;
  screen.PrintText(services::Blanks(kPromptBlanks));
  screen.PlaceCursor(kMessageRow, 1);
  // The colour is shown as typed, in the colour 7 that the title bar left.
  if (valid) {
    screen.PrintLine("Color " + vars.ColourText + ". Write a text to continue." +
                     services::Blanks(kMessageBlanks));
  } else {
    screen.PrintLine("Color " + vars.ColourText + " ->7. Write a text to continue." +
                     services::Blanks(kMessageBlanks));
    vars.ColourText = kFallbackColour;
  }
  vars.TypingMode = -1;
  // The menu's bar stays up until the first key of the text has come.
  const std::string first_key = ReadKey(rt);
  DrawTitleBar(rt, kTypingStatus);
  screen.PlaceCursor(kMessageRow, 1);
  screen.PrintText(services::Blanks(services::Screen::kColumns));
  SetTextColour(rt);
  screen.PlaceCursor(kFirstTypedRow, 1);
  StartTranscript(rt);
  vars.LineCount = 1;
  return RunTypingLoop(rt, TypingStart::kFirstKeyTyped, first_key);
}

MainState ViewTranscript(services::Runtime& rt) {
  rt.vars.TypingMode = 0;
  if (LoadLastPage(rt) == 0)
    return MainState::kColourMenu;
  return RunViewer(rt);
}

[[noreturn]] void ExitProgram(services::Runtime& rt) {
  rt.files.CloseAllFiles();
  rt.screen.SetColour(kLeavingColour);
  rt.screen.SelectTextScreen();
  rt.screen.ClearScreen();
  services::EndProgram(rt);
}

// One row of the state table: the state's actions, and the state they lead to.
MainState RunState(services::Runtime& rt, MainState state) {
  switch (state) {
    case MainState::kColourMenu:
      return ColourMenu(rt);
    case MainState::kNewTranscript:
      return NewTranscript(rt);
    case MainState::kViewTranscript:
      return ViewTranscript(rt);
    case MainState::kExitProgram:
      ExitProgram(rt);
  }
  return MainState::kColourMenu;
}

}  // namespace

void RunMainLoop(services::Runtime& rt) {
  rt.screen.ClearScreen();
  MainState state = MainState::kColourMenu;
  for (;;) {
    try {
      state = RunState(rt, state);
    } catch (const services::ServiceError& failure) {
      // The one trap of the whole interactive run; the screen is left as it is. Keys typed
      // before the message would pick a colour and start a new text unseen.
      rt.files.CloseAllFiles();
      rt.screen.PrintLine("Error: " + services::ErrorMessage(failure.number()));
      services::ClearKeyQueue(rt);
      state = MainState::kColourMenu;
    }
  }
}

}  // namespace console
