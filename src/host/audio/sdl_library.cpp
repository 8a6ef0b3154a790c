#include "host/audio/sdl_library.h"

#include "host/common/sdl_symbols.h"

namespace host {
namespace {

const SdlLibrary* Load() {
  void* handle = SdlLibraryHandle();
  if (handle == nullptr)
    return nullptr;
  static SdlLibrary library;
  const bool complete =
      ResolveSdl(handle, "SDL_SetHint", &library.SetHint) &&
      ResolveSdl(handle, "SDL_LogSetOutputFunction", &library.LogSetOutputFunction) &&
      ResolveSdl(handle, "SDL_InitSubSystem", &library.InitSubSystem) &&
      ResolveSdl(handle, "SDL_QuitSubSystem", &library.QuitSubSystem) &&
      ResolveSdl(handle, "SDL_WasInit", &library.WasInit) &&
      ResolveSdl(handle, "SDL_Quit", &library.Quit) &&
      ResolveSdl(handle, "SDL_GetDefaultAudioInfo", &library.GetDefaultAudioInfo) &&
      ResolveSdl(handle, "SDL_free", &library.Free) &&
      ResolveSdl(handle, "SDL_OpenAudioDevice", &library.OpenAudioDevice) &&
      ResolveSdl(handle, "SDL_PauseAudioDevice", &library.PauseAudioDevice) &&
      ResolveSdl(handle, "SDL_CloseAudioDevice", &library.CloseAudioDevice) &&
      ResolveSdl(handle, "SDL_GetAudioDeviceStatus", &library.GetAudioDeviceStatus) &&
      ResolveSdl(handle, "SDL_GetCurrentAudioDriver", &library.GetCurrentAudioDriver) &&
      ResolveSdl(handle, "SDL_GetNumAudioDevices", &library.GetNumAudioDevices) &&
      ResolveSdl(handle, "SDL_GetAudioDeviceName", &library.GetAudioDeviceName) &&
      ResolveSdl(handle, "SDL_GetAudioDeviceSpec", &library.GetAudioDeviceSpec) &&
      ResolveSdl(handle, "SDL_GetError", &library.GetError);
  return complete ? &library : nullptr;
}

}  // namespace

const SdlLibrary* LoadSdlLibrary() {
  static const SdlLibrary* const library = Load();
  return library;
}

}  // namespace host
