/*
 * Fills a table of SDL functions looked up by name in the library at run time, for the window code
 * to call through. The lookup runs once, on the first request, and its outcome is kept for the
 * rest of the program. Callers get either a complete table or nullptr, so they test the one
 * pointer and not the functions in it.
 */
#include "host/window/sdl_video_library.h"

#include "host/common/sdl_symbols.h"

namespace host {
namespace {

const SdlVideoLibrary* Load() {
  void* handle = SdlLibraryHandle();
  if (handle == nullptr)
    return nullptr;
  // Static, so that the pointer handed out stays good after the return.
  static SdlVideoLibrary library;
  SdlVideoLibrary& l = library;
  // The chain stops at the first name not found, leaving later members unfilled. A function added
  // to the table needs its line here too, under the name the library exports: SDL_BlitScaled is a
  // macro in SDL's headers, so SDL_UpperBlitScaled is looked up.
  const bool complete =
      ResolveSymbol(handle, "SDL_SetHint", &l.SetHint) &&
      ResolveSymbol(handle, "SDL_LogSetOutputFunction", &l.LogSetOutputFunction) &&
      ResolveSymbol(handle, "SDL_InitSubSystem", &l.InitSubSystem) &&
      ResolveSymbol(handle, "SDL_QuitSubSystem", &l.QuitSubSystem) &&
      ResolveSymbol(handle, "SDL_GetError", &l.GetError) &&
      ResolveSymbol(handle, "SDL_GetCurrentVideoDriver", &l.GetCurrentVideoDriver) &&
      ResolveSymbol(handle, "SDL_CreateWindow", &l.CreateWindow) &&
      ResolveSymbol(handle, "SDL_DestroyWindow", &l.DestroyWindow) &&
      ResolveSymbol(handle, "SDL_GetWindowID", &l.GetWindowID) &&
      ResolveSymbol(handle, "SDL_SetWindowSize", &l.SetWindowSize) &&
      ResolveSymbol(handle, "SDL_GetWindowSize", &l.GetWindowSize) &&
      ResolveSymbol(handle, "SDL_SetWindowPosition", &l.SetWindowPosition) &&
      ResolveSymbol(handle, "SDL_SetWindowMinimumSize", &l.SetWindowMinimumSize) &&
      ResolveSymbol(handle, "SDL_SetWindowIcon", &l.SetWindowIcon) &&
      ResolveSymbol(handle, "SDL_ShowWindow", &l.ShowWindow) &&
      ResolveSymbol(handle, "SDL_GetWindowFlags", &l.GetWindowFlags) &&
      ResolveSymbol(handle, "SDL_SetWindowFullscreen", &l.SetWindowFullscreen) &&
      ResolveSymbol(handle, "SDL_FlashWindow", &l.FlashWindow) &&
      ResolveSymbol(handle, "SDL_GetWindowDisplayIndex", &l.GetWindowDisplayIndex) &&
      ResolveSymbol(handle, "SDL_GetDisplayUsableBounds", &l.GetDisplayUsableBounds) &&
      ResolveSymbol(handle, "SDL_GetWindowBordersSize", &l.GetWindowBordersSize) &&
      ResolveSymbol(handle, "SDL_GetWindowWMInfo", &l.GetWindowWMInfo) &&
      ResolveSymbol(handle, "SDL_GetWindowSurface", &l.GetWindowSurface) &&
      ResolveSymbol(handle, "SDL_UpdateWindowSurface", &l.UpdateWindowSurface) &&
      ResolveSymbol(handle, "SDL_UpdateWindowSurfaceRects", &l.UpdateWindowSurfaceRects) &&
      ResolveSymbol(handle, "SDL_CreateRGBSurfaceWithFormatFrom",
                    &l.CreateRGBSurfaceWithFormatFrom) &&
      ResolveSymbol(handle, "SDL_FreeSurface", &l.FreeSurface) &&
      ResolveSymbol(handle, "SDL_FillRect", &l.FillRect) &&
      ResolveSymbol(handle, "SDL_UpperBlitScaled", &l.BlitScaled) &&
      ResolveSymbol(handle, "SDL_ConvertPixels", &l.ConvertPixels) &&
      ResolveSymbol(handle, "SDL_WaitEventTimeout", &l.WaitEventTimeout) &&
      ResolveSymbol(handle, "SDL_PumpEvents", &l.PumpEvents) &&
      ResolveSymbol(handle, "SDL_PeepEvents", &l.PeepEvents) &&
      ResolveSymbol(handle, "SDL_HasEvents", &l.HasEvents) &&
      ResolveSymbol(handle, "SDL_PushEvent", &l.PushEvent) &&
      ResolveSymbol(handle, "SDL_RegisterEvents", &l.RegisterEvents) &&
      ResolveSymbol(handle, "SDL_StartTextInput", &l.StartTextInput) &&
      ResolveSymbol(handle, "SDL_EventState", &l.EventState) &&
      ResolveSymbol(handle, "SDL_SetEventFilter", &l.SetEventFilter);
  // A partly filled table is not handed out: one missing function counts the same as no SDL.
  return complete ? &library : nullptr;
}

}  // namespace

const SdlVideoLibrary* LoadSdlVideoLibrary() {
  // The language runs this initialiser once even when threads call together. A nullptr is kept as
  // well, so a failed load is not tried again.
  static const SdlVideoLibrary* const library = Load();
  return library;
}

}  // namespace host
