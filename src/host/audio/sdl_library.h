#pragma once

#include <SDL.h>

namespace host {

// The few SDL2 functions the audio output needs, loaded when the audio device is opened
// rather than linked. SDL2 brings some fifty libraries with it (sound servers, X11,
// Wayland, codecs); a run without sound never loads them, and a run with sound loads them
// on the opening thread, so the first frame does not wait for the dynamic loader.
struct SdlLibrary {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_WasInit) WasInit;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetDefaultAudioInfo) GetDefaultAudioInfo;
  decltype(&SDL_free) Free;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
  decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
  decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
  decltype(&SDL_GetAudioDeviceSpec) GetAudioDeviceSpec;
  decltype(&SDL_GetError) GetError;
};

// The loaded library, or nullptr when SDL2 is not installed (the program is then silent).
// Loaded once; safe to call from any thread.
const SdlLibrary* LoadSdlLibrary();

// Starts SDL's audio so that it leaves the program's signals alone and reports nothing where
// the terminal would show it; false when it cannot start. Both with SdlSetUpMutex held.
bool StartSdlAudio(const SdlLibrary& sdl);
// Stops it; the window may still use SDL, and the last one out lets SDL free what it keeps.
void QuitSdlAudio(const SdlLibrary& sdl);

}  // namespace host
