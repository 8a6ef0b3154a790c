#pragma once

#include <string>

#include "services/runtime.h"

namespace console {

// The status lines of the three kinds of screen.
inline constexpr const char* kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
inline constexpr const char* kTypingStatus = "Press ALT+64 to save and reset, ESC to save and exit";
inline constexpr const char* kViewerStatus =
    "Press R to reset, C to append, ESC to exit, Up/Down to scroll";

// Both draw rows 1 and 2 in colour 7 and leave the cursor at row 3, column 1, with colour
// 7 current. The stop bar shows the stop mark behind the title.
void DrawTitleBar(services::Runtime& rt, const std::string& status);
void DrawStopBar(services::Runtime& rt, const std::string& status);

}  // namespace console
