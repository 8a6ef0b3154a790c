#pragma once

#include <string>

#include "console/services/runtime.h"

namespace console {

inline constexpr const char* kTranscriptName = "PRINTCOL.TXT";
inline constexpr int kTranscriptFile = 1;
inline constexpr int kPageLines = 21;

void ApplyColourLine(services::Runtime& rt, const std::string& line);
// Sets the foreground to ColourText by the text colour rule.
void SetTextColour(services::Runtime& rt);
int LoadFirstPage(services::Runtime& rt);
int LoadLastPage(services::Runtime& rt);
void ReopenTranscript(services::Runtime& rt);

}  // namespace console
