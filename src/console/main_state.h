/*
 * Names the states between which the console's main loop moves.
 */
#pragma once

namespace console {

enum class MainState { kColourMenu, kNewTranscript, kViewTranscript, kExitProgram };

}  // namespace console
