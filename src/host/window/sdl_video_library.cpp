#include "host/window/sdl_video_library.h"

#include <dlfcn.h>

namespace host {
namespace {

// The same library the audio output loads: a second dlopen gives the same handle.
constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

template <typename Function>
bool Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

const SdlVideoLibrary* Load() {
  void* handle = dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return nullptr;
  static SdlVideoLibrary library;
  SdlVideoLibrary& l = library;
  const bool complete =
      Resolve(handle, "SDL_SetHint", &l.SetHint) &&
      Resolve(handle, "SDL_LogSetOutputFunction", &l.LogSetOutputFunction) &&
      Resolve(handle, "SDL_InitSubSystem", &l.InitSubSystem) &&
      Resolve(handle, "SDL_QuitSubSystem", &l.QuitSubSystem) &&
      Resolve(handle, "SDL_WasInit", &l.WasInit) &&
      Resolve(handle, "SDL_Quit", &l.Quit) &&
      Resolve(handle, "SDL_GetError", &l.GetError) &&
      Resolve(handle, "SDL_CreateWindow", &l.CreateWindow) &&
      Resolve(handle, "SDL_DestroyWindow", &l.DestroyWindow) &&
      Resolve(handle, "SDL_ShowWindow", &l.ShowWindow) &&
      Resolve(handle, "SDL_SetWindowSize", &l.SetWindowSize) &&
      Resolve(handle, "SDL_SetWindowPosition", &l.SetWindowPosition) &&
      Resolve(handle, "SDL_SetWindowFullscreen", &l.SetWindowFullscreen) &&
      Resolve(handle, "SDL_SetWindowMinimumSize", &l.SetWindowMinimumSize) &&
      Resolve(handle, "SDL_GetWindowDisplayIndex", &l.GetWindowDisplayIndex) &&
      Resolve(handle, "SDL_GetDisplayUsableBounds", &l.GetDisplayUsableBounds) &&
      Resolve(handle, "SDL_GetWindowBordersSize", &l.GetWindowBordersSize) &&
      Resolve(handle, "SDL_CreateRenderer", &l.CreateRenderer) &&
      Resolve(handle, "SDL_DestroyRenderer", &l.DestroyRenderer) &&
      Resolve(handle, "SDL_GetRendererOutputSize", &l.GetRendererOutputSize) &&
      Resolve(handle, "SDL_CreateTexture", &l.CreateTexture) &&
      Resolve(handle, "SDL_DestroyTexture", &l.DestroyTexture) &&
      Resolve(handle, "SDL_UpdateTexture", &l.UpdateTexture) &&
      Resolve(handle, "SDL_SetRenderDrawColor", &l.SetRenderDrawColor) &&
      Resolve(handle, "SDL_RenderClear", &l.RenderClear) &&
      Resolve(handle, "SDL_RenderCopy", &l.RenderCopy) &&
      Resolve(handle, "SDL_RenderPresent", &l.RenderPresent) &&
      Resolve(handle, "SDL_RenderReadPixels", &l.RenderReadPixels) &&
      Resolve(handle, "SDL_WaitEventTimeout", &l.WaitEventTimeout) &&
      Resolve(handle, "SDL_PollEvent", &l.PollEvent) &&
      Resolve(handle, "SDL_PushEvent", &l.PushEvent) &&
      Resolve(handle, "SDL_RegisterEvents", &l.RegisterEvents) &&
      Resolve(handle, "SDL_StartTextInput", &l.StartTextInput) &&
      Resolve(handle, "SDL_StopTextInput", &l.StopTextInput);
  return complete ? &library : nullptr;
}

}  // namespace

const SdlVideoLibrary* LoadSdlVideoLibrary() {
  static const SdlVideoLibrary* const library = Load();
  return library;
}

}  // namespace host
