#pragma once

#include <memory>
#include <string>

#include "machine/audio_sink.h"

namespace host {

inline constexpr int kFullVolumePercent = 100;

// Where the sound card's output goes, as the --audio option names it, and how loud it is at
// the audio device (--volume: linear amplitude, percent of what the card played). kList is
// the command --audio=list, which plays nothing.
struct AudioChoice {
  enum class Kind { kAuto, kNone, kWav, kDevice, kList } kind = Kind::kAuto;
  std::string wav_path;
  int volume_percent = kFullVolumePercent;
  std::string device_name = {};  // kDevice: the output as SDL lists it
};

// Parses "auto", "none", "wav:FILE", "device:NAME" and "list" into the kind and the path or
// name, leaving the volume alone; false on anything else.
bool ParseAudioChoice(const std::string& text, AudioChoice* choice);

// Never fails for kAuto and kDevice (no device -> silence, no message, and another try at a
// later sound) or kNone; for kWav, nullptr and *error set when the file cannot be created.
// The volume applies to the audio device only: a WAV file holds what the card played, and
// at volume 0 no device is opened at all.
std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioChoice& choice, std::string* error);

}  // namespace host
