#include "console/title_bar.h"

#include "services/text.h"

namespace console {

namespace {

constexpr int kHeaderColour = 7;
constexpr int kTitleRow = 1;
constexpr int kStatusRow = 2;
constexpr const char* kStopMark = "       { STOP }";

// Both rows are blanked over their whole width first, so nothing of a longer earlier text
// or of scrolled-in typing stays on them.
void DrawHeader(services::Runtime& rt, const std::string& title, const std::string& status) {
  services::Screen& screen = rt.screen;
  const std::string full_row = services::Blanks(services::Screen::kColumns);
  screen.SetColour(kHeaderColour);
  screen.PlaceCursor(kTitleRow, 1);
  screen.PrintText(full_row);
  screen.PlaceCursor(kTitleRow, 1);
  screen.PrintLine(title);
  screen.PrintText(full_row);
  screen.PlaceCursor(kStatusRow, 1);
  screen.PrintLine(status);
}

}  // namespace

void DrawTitleBar(services::Runtime& rt, const std::string& status) {
  DrawHeader(rt, rt.vars.TitleText, status);
}

void DrawStopBar(services::Runtime& rt, const std::string& status) {
  DrawHeader(rt, rt.vars.TitleText + kStopMark, status);
}

}  // namespace console
