/*
 * Turns the --audio text into a choice, and the choice into the sink that takes the card's sound.
 * The kind alone decides between silence, a WAV file and SDL; the volume is looked at only on the
 * way to SDL.
 */
#include "host/audio/audio_output.h"

#include "host/audio/sdl_audio_sink.h"
#include "host/audio/wav_file_sink.h"

namespace host {

bool ParseAudioChoice(const std::string& text, AudioChoice* choice) {
  // A prefix with nothing behind it is refused: "wav:" gives false, while "wav:a.wav" gives the
  // path "a.wav".
  static constexpr std::string_view kWavPrefix = "wav:";
  static constexpr std::string_view kDevicePrefix = "device:";
  // Filled apart from *choice, so that a refused text leaves the caller's choice as it was.
  AudioChoice parsed;
  if (text == "auto") {
    parsed.kind = AudioChoice::Kind::kAuto;
  } else if (text == "none") {
    parsed.kind = AudioChoice::Kind::kNone;
  } else if (text == "list") {
    parsed.kind = AudioChoice::Kind::kList;
  } else if (text.starts_with(kWavPrefix) && text.size() > kWavPrefix.size()) {
    parsed.kind = AudioChoice::Kind::kWav;
    parsed.wav_path = text.substr(kWavPrefix.size());
  } else if (text.starts_with(kDevicePrefix) && text.size() > kDevicePrefix.size()) {
    parsed.kind = AudioChoice::Kind::kDevice;
    parsed.device_name = text.substr(kDevicePrefix.size());
  } else {
    return false;
  }
  parsed.volume_percent = choice->volume_percent;
  *choice = parsed;
  return true;
}

std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioChoice& choice, std::string* error) {
  switch (choice.kind) {
    case AudioChoice::Kind::kNone:
    case AudioChoice::Kind::kList:
      return std::make_unique<machine::SilentSink>();
    case AudioChoice::Kind::kWav:
      return WavFileSink::Create(choice.wav_path, error);
    case AudioChoice::Kind::kAuto:
    case AudioChoice::Kind::kDevice:
      break;
  }
  if (choice.volume_percent <= 0)
    return std::make_unique<machine::SilentSink>();
  // The percentage becomes a linear factor: 50 gives 0.5.
  return std::make_unique<SdlAudioSink>(
      static_cast<float>(choice.volume_percent) / kFullVolumePercent, choice.device_name);
}

}  // namespace host
