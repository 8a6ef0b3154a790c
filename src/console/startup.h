#pragma once

#include <string>

#include "services/runtime.h"

namespace console {

// The development host that can run the program inside itself: started through it, the
// program path names it, and the current directory stands in for the program directory.
inline constexpr const char* kHostProgramName = "LD-LINUX";

// Where the cues' clips come from, as the user chose; host paths, empty for none.
struct ClipChoice {
  std::string clip_dir;      // both clips from there instead of the program's directory
  std::string own_clip_dir;  // a clip found there plays instead of the program's own
};

// The program's entry: ClipBuffer, TitleText, ProgramDir, BLASTER, the two DSP resets, the
// sample rate, then the main loop. Ends the program itself. A `clip_dir` takes the place of
// the program's directory; without one, the clips the own clip folder holds are used.
[[noreturn]] void StartUp(services::Runtime& rt, const ClipChoice& clips = {});

// The program's full path, upper-cased, with "\" between directories.
std::string GetProgramPath(services::Runtime& rt);
void FindProgramDir(services::Runtime& rt);
// ProgramDir := `dir` in DOS form, so that the cues look for their clips there.
void UseClipDir(services::Runtime& rt, const std::string& dir);
// Each clip that `dir` (a host path) holds now, found by the DOS name rules, is looked for
// there from now on; the folder is not looked at again.
void UseOwnClips(services::Runtime& rt, const std::string& dir);
void ReadBlaster(services::Runtime& rt);

}  // namespace console
