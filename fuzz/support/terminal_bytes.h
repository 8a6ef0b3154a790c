#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// Looks through what a display sent to the terminal for a control that is not the
// drawing's own: whole escape sequences (CSI, OSC, character set and single-letter forms)
// and the few C0 codes a terminal library moves with (BS, HT, LF, CR, SO, SI, and BEL for
// the beep) are the drawing's; any other C0 code, DEL, a C1 code (raw, or as a UTF-8
// character), a malformed or unfinished sequence, or broken UTF-8 is not. Without UTF-8
// only ASCII may appear. Returns what was found and where, or nothing.
std::optional<std::string> FindStrayControl(std::string_view bytes, bool utf8);

}  // namespace testing_support
