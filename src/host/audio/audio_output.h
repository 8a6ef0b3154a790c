#pragma once

#include <memory>
#include <string>

#include "machine/audio_sink.h"

namespace host {

// Where the sound card's output goes, as the --audio option names it.
struct AudioChoice {
  enum class Kind { kAuto, kNone, kWav } kind = Kind::kAuto;
  std::string wav_path;
};

// Parses "auto", "none", "wav:FILE"; false on anything else.
bool ParseAudioChoice(const std::string& text, AudioChoice* choice);

// Never fails for kAuto (no device -> silence, no message) or kNone; for kWav, nullptr and
// *error set when the file cannot be created.
std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioChoice& choice, std::string* error);

}  // namespace host
