#include "host/window/sdl_video_library.h"

#include "host/common/sdl_symbols.h"

namespace host {
namespace {

const SdlVideoLibrary* Load() {
  void* handle = SdlLibraryHandle();
  if (handle == nullptr)
    return nullptr;
  static SdlVideoLibrary library;
  SdlVideoLibrary& l = library;
  const bool complete =
      ResolveSdl(handle, "SDL_SetHint", &l.SetHint) &&
      ResolveSdl(handle, "SDL_LogSetOutputFunction", &l.LogSetOutputFunction) &&
      ResolveSdl(handle, "SDL_InitSubSystem", &l.InitSubSystem) &&
      ResolveSdl(handle, "SDL_QuitSubSystem", &l.QuitSubSystem) &&
      ResolveSdl(handle, "SDL_GetError", &l.GetError) &&
      ResolveSdl(handle, "SDL_GetCurrentVideoDriver", &l.GetCurrentVideoDriver) &&
      ResolveSdl(handle, "SDL_CreateWindow", &l.CreateWindow) &&
      ResolveSdl(handle, "SDL_DestroyWindow", &l.DestroyWindow) &&
      ResolveSdl(handle, "SDL_GetWindowID", &l.GetWindowID) &&
      ResolveSdl(handle, "SDL_SetWindowSize", &l.SetWindowSize) &&
      ResolveSdl(handle, "SDL_GetWindowSize", &l.GetWindowSize) &&
      ResolveSdl(handle, "SDL_SetWindowPosition", &l.SetWindowPosition) &&
      ResolveSdl(handle, "SDL_SetWindowMinimumSize", &l.SetWindowMinimumSize) &&
      ResolveSdl(handle, "SDL_SetWindowIcon", &l.SetWindowIcon) &&
      ResolveSdl(handle, "SDL_ShowWindow", &l.ShowWindow) &&
      ResolveSdl(handle, "SDL_GetWindowFlags", &l.GetWindowFlags) &&
      ResolveSdl(handle, "SDL_SetWindowFullscreen", &l.SetWindowFullscreen) &&
      ResolveSdl(handle, "SDL_FlashWindow", &l.FlashWindow) &&
      ResolveSdl(handle, "SDL_GetWindowDisplayIndex", &l.GetWindowDisplayIndex) &&
      ResolveSdl(handle, "SDL_GetDisplayUsableBounds", &l.GetDisplayUsableBounds) &&
      ResolveSdl(handle, "SDL_GetWindowBordersSize", &l.GetWindowBordersSize) &&
      ResolveSdl(handle, "SDL_GetWindowWMInfo", &l.GetWindowWMInfo) &&
      ResolveSdl(handle, "SDL_GetWindowSurface", &l.GetWindowSurface) &&
      ResolveSdl(handle, "SDL_UpdateWindowSurface", &l.UpdateWindowSurface) &&
      ResolveSdl(handle, "SDL_UpdateWindowSurfaceRects", &l.UpdateWindowSurfaceRects) &&
      ResolveSdl(handle, "SDL_CreateRGBSurfaceWithFormatFrom", &l.CreateRGBSurfaceWithFormatFrom) &&
      ResolveSdl(handle, "SDL_FreeSurface", &l.FreeSurface) &&
      ResolveSdl(handle, "SDL_FillRect", &l.FillRect) &&
      ResolveSdl(handle, "SDL_UpperBlitScaled", &l.BlitScaled) &&
      ResolveSdl(handle, "SDL_ConvertPixels", &l.ConvertPixels) &&
      ResolveSdl(handle, "SDL_WaitEventTimeout", &l.WaitEventTimeout) &&
      ResolveSdl(handle, "SDL_PumpEvents", &l.PumpEvents) &&
      ResolveSdl(handle, "SDL_PeepEvents", &l.PeepEvents) &&
      ResolveSdl(handle, "SDL_HasEvents", &l.HasEvents) &&
      ResolveSdl(handle, "SDL_PushEvent", &l.PushEvent) &&
      ResolveSdl(handle, "SDL_RegisterEvents", &l.RegisterEvents) &&
      ResolveSdl(handle, "SDL_StartTextInput", &l.StartTextInput) &&
      ResolveSdl(handle, "SDL_EventState", &l.EventState) &&
      ResolveSdl(handle, "SDL_SetEventFilter", &l.SetEventFilter);
  return complete ? &library : nullptr;
}

}  // namespace

const SdlVideoLibrary* LoadSdlVideoLibrary() {
  static const SdlVideoLibrary* const library = Load();
  return library;
}

}  // namespace host
