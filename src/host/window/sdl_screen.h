#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/window/screen_scaling.h"
#include "host/window/sdl_video_library.h"
#include "host/window/vga_geometry.h"
#include "host/window/vga_text_renderer.h"
#include "host/window/x11_window_watch.h"

namespace host {

// The window that shows the text screen: an SDL window and its surface, the screen in its
// shape (4:3 or square dots) at the largest whole multiple that fits, letterboxed in black.
// Where the system gives the window an image of its own (X11) the surface is that image: no
// renderer, so no GPU context for a text screen; elsewhere (Wayland) SDL shows the surface
// through a texture of its renderer. Used only from the thread that opened it, as SDL's
// video wants.
class SdlScreen {
 public:
  struct Options {
    bool fullscreen = false;
    ScreenAspect aspect = ScreenAspect::kFourThree;
    const char* title = "Scribomata";
    // The window's icon, kIconSize dots square (0xAARRGGBB), or nullptr for none.
    const std::uint32_t* icon = nullptr;
    int icon_size = 0;
    // Called on the window's thread when the display goes away; must not return.
    void (*display_lost)() = nullptr;
  };

  // Starts SDL's video and opens the window; nullptr, and the reason in `error`, when that
  // fails (no display, no SDL, only a driver that shows nothing).
  static std::unique_ptr<SdlScreen> Open(const SdlVideoLibrary& sdl, const Options& options,
                                         std::string* error);
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  // Brings the window up to the renderer: the part painted since the last call, or the whole
  // window after Invalidate or a change of its size. True when a frame was presented.
  bool Show(VgaTextRenderer& renderer);
  // The window was exposed or resized: the next Show draws all of it.
  void Invalidate() { whole_ = true; }
  // Full screen on the window's display, or back to the window it was.
  void ToggleFullScreen();
  // True for the event that tells that another client destroyed the window: nothing can
  // be shown any more.
  bool Destroyed(const SDL_Event& event) const { return x11_.Destroyed(event); }
  // The connection to the display, readable when events come, for a wait of one's own;
  // -1 where SDL must wait itself. Events read already are not seen there: EventsQueued.
  int EventFd() const { return x11_.ConnectionFd(); }
  bool EventsQueued() const { return x11_.EventsQueued(); }

  // What the window shows, as 0xRRGGBB pixels row after row, and its size.
  std::vector<std::uint32_t> ReadPixels(PixelSize* size) const;

  SDL_Window* window() const { return window_; }
  Uint32 window_id() const;

 private:
  explicit SdlScreen(const SdlVideoLibrary& sdl) : sdl_(sdl) {}
  bool Create(const Options& options, std::string* error);
  bool StartVideo(std::string* error);
  void SizeForTheDisplay();
  SDL_Surface* Surface(std::string* error);
  bool Blit(SDL_Surface* surface, const SDL_Rect& from, const SDL_Rect& to);

  const SdlVideoLibrary& sdl_;
  ScreenAspect aspect_ = ScreenAspect::kFourThree;
  bool video_started_ = false;
  bool window_image_ = true;  // the driver gives the window an image of its own
  void (*display_lost_)() = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Surface* screen_dots_ = nullptr;  // the renderer's pixels, not a copy
  const std::uint32_t* screen_pixels_ = nullptr;
  int screen_lines_ = 0;
  PixelSize surface_size_;
  ScreenPlace place_;
  bool whole_ = true;
  X11WindowWatch x11_;
};

}  // namespace host
