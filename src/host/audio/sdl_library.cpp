#include "host/audio/sdl_library.h"

#include <dlfcn.h>

namespace host {
namespace {

constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

template <typename Function>
bool Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

const SdlLibrary* Load() {
  void* handle = dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return nullptr;
  static SdlLibrary library;
  const bool complete =
      Resolve(handle, "SDL_SetHint", &library.SetHint) &&
      Resolve(handle, "SDL_LogSetOutputFunction", &library.LogSetOutputFunction) &&
      Resolve(handle, "SDL_InitSubSystem", &library.InitSubSystem) &&
      Resolve(handle, "SDL_QuitSubSystem", &library.QuitSubSystem) &&
      Resolve(handle, "SDL_WasInit", &library.WasInit) &&
      Resolve(handle, "SDL_Quit", &library.Quit) &&
      Resolve(handle, "SDL_GetDefaultAudioInfo", &library.GetDefaultAudioInfo) &&
      Resolve(handle, "SDL_free", &library.Free) &&
      Resolve(handle, "SDL_OpenAudioDevice", &library.OpenAudioDevice) &&
      Resolve(handle, "SDL_PauseAudioDevice", &library.PauseAudioDevice) &&
      Resolve(handle, "SDL_CloseAudioDevice", &library.CloseAudioDevice);
  // The library stays loaded for the run: its threads and handlers may outlive a device.
  return complete ? &library : nullptr;
}

}  // namespace

const SdlLibrary* LoadSdlLibrary() {
  static const SdlLibrary* const library = Load();
  return library;
}

}  // namespace host
