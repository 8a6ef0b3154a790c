#pragma once

#include <string>

#include "console/main_state.h"
#include "services/runtime.h"

namespace console {

// The two ways into typing: a new text whose first key has been read already, or more
// text at the end of the transcript.
enum class TypingStart { kFirstKeyTyped, kAppendToTranscript };

MainState RunTypingLoop(services::Runtime& rt, TypingStart start,
                        const std::string& first_key = {});

}  // namespace console
