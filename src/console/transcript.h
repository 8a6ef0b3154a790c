#pragma once

#include <cstdint>
#include <string>

#include "services/runtime.h"

namespace console {

inline constexpr const char* kTranscriptName = "PRINTCOL.TXT";
inline constexpr int kTranscriptFile = 1;
inline constexpr int kPageLines = 21;
// A colour text is a colour when its value is above 0 and at most this; otherwise "7".
inline constexpr double kHighestTextColour = 15;
inline constexpr const char* kFallbackColour = "7";

// Takes ColourText from the transcript's first line, clears the screen and sets the colour.
void ApplyColourLine(services::Runtime& rt, const std::string& line);
// Sets the foreground to ColourText by the text colour rule.
void SetTextColour(services::Runtime& rt);
// Where a page of the transcript ends. A page that ends at a line shows its first line
// without asking for the file's end.
enum class PageEnd {
  kAtLine,           // when LineCount reaches the last line
  kAtLineOrFileEnd,  // at the last line, or at the file's end when that comes first
  kAtFileEnd,        // at the file's end; no line when none is left
};
// Shows the transcript's lines (file 1, which stands behind its colour line on a screen
// prepared for the first of them) as printing them one after the other to the page's end
// shows them, and counts them in LineCount; `last_line` counts for the pages that end at a
// line. What the transcript's line index learned spares printing more than the page's last
// lines; a page rings one bell at most.
void ShowPage(services::Runtime& rt, PageEnd end, std::int32_t last_line = 0);
// Both show a page and draw the viewer's header; -1, or 0 after reporting their own failure.
int LoadFirstPage(services::Runtime& rt);
int LoadLastPage(services::Runtime& rt);
// Creates the transcript afresh as file 1, open for Output with its colour line ("COLOR "
// and ColourText) written. An earlier transcript is kept under the next free number first,
// so that a new text never erases one, unless it is empty or holds no more than the colour
// line the program writes itself ("COLOR 7", with or without CR LF). Failures reach the
// caller.
void StartTranscript(services::Runtime& rt);
// Leaves the transcript open as file 1 at its first text line, the screen cleared and the
// cursor at row 3, column 1 in the transcript's colour. Failures reach the caller.
void ReopenTranscript(services::Runtime& rt);

}  // namespace console
