/*
 * Turns the audio option's text into a choice, and that choice into the sink that receives the
 * samples.
 */
#include "host/audio/audio_output.h"

#include "host/audio/sdl_audio_sink.h"
#include "host/audio/wav_file_sink.h"

namespace host {

bool ParseAudioChoice(const std::string& text, AudioChoice* choice) {
  static constexpr std::string_view kWavPrefix = "wav:";
  if (text == "auto") {
    choice->kind = AudioChoice::Kind::kAuto;
    choice->wav_path.clear();
  } else if (text == "none") {
    choice->kind = AudioChoice::Kind::kNone;
    choice->wav_path.clear();
  } else if (text.starts_with(kWavPrefix) && text.size() > kWavPrefix.size()) {
    // A bare "wav:" fails the size test, so the path stored here has at least one character.
    choice->kind = AudioChoice::Kind::kWav;
    choice->wav_path = text.substr(kWavPrefix.size());
  } else {
    // Nothing has been written to the choice on this path, so its earlier setting survives.
    return false;
  }
  return true;
}

std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioChoice& choice, std::string* error) {
  switch (choice.kind) {
    case AudioChoice::Kind::kNone:
      return std::make_unique<machine::SilentSink>();
    case AudioChoice::Kind::kWav:
      return WavFileSink::Create(choice.wav_path, error);
    case AudioChoice::Kind::kAuto:
      break;
  }
  if (choice.volume_percent <= 0)
    return std::make_unique<machine::SilentSink>();
  // The cast comes before the division: 50 percent gives 0.5, where integer division would give 0.
  return std::make_unique<SdlAudioSink>(static_cast<float>(choice.volume_percent) /
                                        kFullVolumePercent);
}

}  // namespace host
