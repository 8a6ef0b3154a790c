/*
 * Looks SDL2's functions up by name into one table shared by the whole process, through which the
 * audio subsystem is then started and stopped.
 */
#include "host/audio/sdl_library.h"

#include "host/common/sdl_symbols.h"

namespace host {
namespace {

const SdlLibrary* Load() {
  void* handle = SdlLibraryHandle();
  if (handle == nullptr)
    return nullptr;
  static SdlLibrary library;
  // The chain stops at the first name that fails, and a table with gaps is never handed out. A
  // member added to SdlLibrary needs its line here, or it stays null in a table that counts as
  // complete.
  const bool complete =
      ResolveSymbol(handle, "SDL_SetHint", &library.SetHint) &&
      ResolveSymbol(handle, "SDL_LogSetOutputFunction", &library.LogSetOutputFunction) &&
      ResolveSymbol(handle, "SDL_InitSubSystem", &library.InitSubSystem) &&
      ResolveSymbol(handle, "SDL_QuitSubSystem", &library.QuitSubSystem) &&
      ResolveSymbol(handle, "SDL_WasInit", &library.WasInit) &&
      ResolveSymbol(handle, "SDL_Quit", &library.Quit) &&
      ResolveSymbol(handle, "SDL_GetDefaultAudioInfo", &library.GetDefaultAudioInfo) &&
      ResolveSymbol(handle, "SDL_free", &library.Free) &&
      ResolveSymbol(handle, "SDL_OpenAudioDevice", &library.OpenAudioDevice) &&
      ResolveSymbol(handle, "SDL_PauseAudioDevice", &library.PauseAudioDevice) &&
      ResolveSymbol(handle, "SDL_CloseAudioDevice", &library.CloseAudioDevice) &&
      ResolveSymbol(handle, "SDL_GetAudioDeviceStatus", &library.GetAudioDeviceStatus) &&
      ResolveSymbol(handle, "SDL_GetCurrentAudioDriver", &library.GetCurrentAudioDriver) &&
      ResolveSymbol(handle, "SDL_GetNumAudioDevices", &library.GetNumAudioDevices) &&
      ResolveSymbol(handle, "SDL_GetAudioDeviceName", &library.GetAudioDeviceName) &&
      ResolveSymbol(handle, "SDL_GetAudioDeviceSpec", &library.GetAudioDeviceSpec) &&
      ResolveSymbol(handle, "SDL_GetError", &library.GetError);
  return complete ? &library : nullptr;
}

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

const SdlLibrary* LoadSdlLibrary() {
  // A failure is kept as well: after one nullptr, later calls return nullptr without looking
  // again.
  static const SdlLibrary* const library = Load();
  return library;
}

bool StartSdlAudio(const SdlLibrary& sdl) {
  // The hints come before the start, since SDL reads them while it starts up or opens a device.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Scribomata");
  sdl.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Typewriter");
  sdl.LogSetOutputFunction(DiscardLog, nullptr);
  return sdl.InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void QuitSdlAudio(const SdlLibrary& sdl) {
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  // SDL_Quit shuts down every subsystem, whoever started it. With a window open the mask still
  // holds the video bit, so it is not 0 and SDL stays up.
  if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0)
    sdl.Quit();
}

}  // namespace host
