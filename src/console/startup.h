#pragma once

#include <string>

#include "services/runtime.h"

namespace console {

// The development host that can run the program inside itself: started through it, the
// program path names it, and the current directory stands in for the program directory.
inline constexpr const char* kHostProgramName = "LD-LINUX";

// The program's entry: ClipBuffer, TitleText, ProgramDir, BLASTER, the two DSP resets, the
// sample rate, then the main loop. Ends the program itself. A `clip_dir` (the user's choice,
// a host path) takes the place of the program's directory.
[[noreturn]] void StartUp(services::Runtime& rt, const std::string& clip_dir = {});

// The program's full path, upper-cased, with "\" between directories.
std::string GetProgramPath(services::Runtime& rt);
void FindProgramDir(services::Runtime& rt);
// ProgramDir := `dir` in DOS form, so that the cues look for their clips there.
void UseClipDir(services::Runtime& rt, const std::string& dir);
void ReadBlaster(services::Runtime& rt);

}  // namespace console
