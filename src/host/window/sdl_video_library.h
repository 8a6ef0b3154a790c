#pragma once

#include <SDL.h>

// SDL_syswm.h brings all of Xlib's macros with it; only the loop's X11 watch includes it.
struct SDL_SysWMinfo;

namespace host {

// The SDL2 functions the window needs, loaded at run time like the audio output's (see
// host/audio/sdl_library.h): a run without a window never loads SDL's video libraries.
struct SdlVideoLibrary {
  // Set-up
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  // The window
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_GetWindowID) GetWindowID;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_GetWindowSize) GetWindowSize;
  decltype(&SDL_SetWindowPosition) SetWindowPosition;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&SDL_SetWindowIcon) SetWindowIcon;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_GetWindowFlags) GetWindowFlags;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;
  decltype(&SDL_FlashWindow) FlashWindow;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_GetWindowBordersSize) GetWindowBordersSize;
  SDL_bool (*GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info);
  // Drawing: the window's surface (a renderer's texture only where the system has no image
  // of its own for a window)
  decltype(&SDL_GetWindowSurface) GetWindowSurface;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
  decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom;
  decltype(&SDL_FreeSurface) FreeSurface;
  decltype(&SDL_FillRect) FillRect;
  decltype(&SDL_UpperBlitScaled) BlitScaled;
  decltype(&SDL_ConvertPixels) ConvertPixels;
  // Events
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_PumpEvents) PumpEvents;
  decltype(&SDL_PeepEvents) PeepEvents;
  decltype(&SDL_HasEvents) HasEvents;
  decltype(&SDL_PushEvent) PushEvent;
  decltype(&SDL_RegisterEvents) RegisterEvents;
  decltype(&SDL_StartTextInput) StartTextInput;
  decltype(&SDL_EventState) EventState;
  decltype(&SDL_SetEventFilter) SetEventFilter;
};

// The loaded functions, or nullptr when SDL2 is not installed (or too old to have them).
// Loaded once; safe to call from any thread.
const SdlVideoLibrary* LoadSdlVideoLibrary();

}  // namespace host
