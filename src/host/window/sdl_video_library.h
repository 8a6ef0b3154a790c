#pragma once

#include <SDL.h>

namespace host {

// The SDL2 functions the window needs, loaded at run time like the audio output's (see
// host/sdl_library.h): a run without a window never loads SDL's video libraries.
struct SdlVideoLibrary {
  // Set-up
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_WasInit) WasInit;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetError) GetError;
  // The window
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_SetWindowPosition) SetWindowPosition;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_GetWindowBordersSize) GetWindowBordersSize;
  // Drawing
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_UpdateTexture) UpdateTexture;
  decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor;
  decltype(&SDL_RenderClear) RenderClear;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
  decltype(&SDL_RenderReadPixels) RenderReadPixels;
  // Events
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_PushEvent) PushEvent;
  decltype(&SDL_RegisterEvents) RegisterEvents;
  decltype(&SDL_StartTextInput) StartTextInput;
  decltype(&SDL_StopTextInput) StopTextInput;
};

// The loaded functions, or nullptr when SDL2 is not installed (or too old to have them).
// Loaded once; safe to call from any thread.
const SdlVideoLibrary* LoadSdlVideoLibrary();

}  // namespace host
