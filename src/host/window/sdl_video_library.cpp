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
      Resolve(handle, "SDL_GetError", &l.GetError) &&
      Resolve(handle, "SDL_GetCurrentVideoDriver", &l.GetCurrentVideoDriver) &&
      Resolve(handle, "SDL_CreateWindow", &l.CreateWindow) &&
      Resolve(handle, "SDL_DestroyWindow", &l.DestroyWindow) &&
      Resolve(handle, "SDL_GetWindowID", &l.GetWindowID) &&
      Resolve(handle, "SDL_SetWindowSize", &l.SetWindowSize) &&
      Resolve(handle, "SDL_GetWindowSize", &l.GetWindowSize) &&
      Resolve(handle, "SDL_SetWindowPosition", &l.SetWindowPosition) &&
      Resolve(handle, "SDL_SetWindowMinimumSize", &l.SetWindowMinimumSize) &&
      Resolve(handle, "SDL_SetWindowIcon", &l.SetWindowIcon) &&
      Resolve(handle, "SDL_ShowWindow", &l.ShowWindow) &&
      Resolve(handle, "SDL_FlashWindow", &l.FlashWindow) &&
      Resolve(handle, "SDL_GetWindowDisplayIndex", &l.GetWindowDisplayIndex) &&
      Resolve(handle, "SDL_GetDisplayUsableBounds", &l.GetDisplayUsableBounds) &&
      Resolve(handle, "SDL_GetWindowBordersSize", &l.GetWindowBordersSize) &&
      Resolve(handle, "SDL_GetWindowWMInfo", &l.GetWindowWMInfo) &&
      Resolve(handle, "SDL_GetWindowSurface", &l.GetWindowSurface) &&
      Resolve(handle, "SDL_UpdateWindowSurface", &l.UpdateWindowSurface) &&
      Resolve(handle, "SDL_UpdateWindowSurfaceRects", &l.UpdateWindowSurfaceRects) &&
      Resolve(handle, "SDL_CreateRGBSurfaceWithFormatFrom", &l.CreateRGBSurfaceWithFormatFrom) &&
      Resolve(handle, "SDL_FreeSurface", &l.FreeSurface) &&
      Resolve(handle, "SDL_FillRect", &l.FillRect) &&
      Resolve(handle, "SDL_UpperBlitScaled", &l.BlitScaled) &&
      Resolve(handle, "SDL_ConvertPixels", &l.ConvertPixels) &&
      Resolve(handle, "SDL_WaitEventTimeout", &l.WaitEventTimeout) &&
      Resolve(handle, "SDL_PumpEvents", &l.PumpEvents) &&
      Resolve(handle, "SDL_PeepEvents", &l.PeepEvents) &&
      Resolve(handle, "SDL_HasEvents", &l.HasEvents) &&
      Resolve(handle, "SDL_PushEvent", &l.PushEvent) &&
      Resolve(handle, "SDL_RegisterEvents", &l.RegisterEvents) &&
      Resolve(handle, "SDL_StartTextInput", &l.StartTextInput) &&
      Resolve(handle, "SDL_EventState", &l.EventState) &&
      Resolve(handle, "SDL_SetEventFilter", &l.SetEventFilter);
  // The library stays loaded for the run: its threads and handlers may outlive a window.
  return complete ? &library : nullptr;
}

}  // namespace

const SdlVideoLibrary* LoadSdlVideoLibrary() {
  static const SdlVideoLibrary* const library = Load();
  return library;
}

}  // namespace host
