/*
 * Each enumeration starts SDL's audio, copies the output names and quits the audio again, holding
 * the set-up mutex throughout. The listing and the check for a named output both go through it, so
 * they see the same names by the same route.
 */
#include "host/audio/audio_devices.h"

#include <algorithm>
#include <mutex>

#include "host/audio/sdl_library.h"
#include "host/common/sdl_lock.h"

namespace host {

std::vector<std::string> AudioOutputNames(std::string* error) {
  const SdlLibrary* sdl = LoadSdlLibrary();
  if (sdl == nullptr) {
    *error = "SDL2 (libSDL2-2.0.so.0) is not installed";
    return {};
  }
  const std::lock_guard lock(SdlSetUpMutex());
  if (!StartSdlAudio(*sdl)) {
    *error = std::string("SDL cannot start its audio: ") + sdl->GetError();
    return {};
  }
  std::vector<std::string> names;
  const int count = sdl->GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    // SDL can give null for an index, which is skipped. The names are copied because the audio is
    // quit before they are returned.
    if (const char* name = sdl->GetAudioDeviceName(i, 0); name != nullptr)
      names.emplace_back(name);
  }
  QuitSdlAudio(*sdl);
  return names;
}

// The error text is dropped here, so a failed start and a machine without outputs both give an
// empty listing.
std::string AudioOutputListing() {
  std::string error;
  std::string listing;
  for (const std::string& name : AudioOutputNames(&error))
    listing += name + "\n";
  return listing;
}

bool AudioOutputPresent(const std::string& name, std::string* error) {
  std::string why;
  const std::vector<std::string> names = AudioOutputNames(&why);
  if (std::find(names.begin(), names.end(), name) != names.end())
    return true;
  *error = "--audio: there is no audio output named '" + name + "'";
  if (names.empty()) {
    *error += why.empty() ? " (SDL sees none)" : " (" + why + ")";
  } else {
    std::string seen;
    for (const std::string& each : names)
      seen += (seen.empty() ? "'" : ", '") + each + "'";
    *error += " (SDL sees " + seen + "; --audio=list lists them)";
  }
  return false;
}

}  // namespace host
