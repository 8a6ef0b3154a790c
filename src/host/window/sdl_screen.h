#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/window/sdl_video_library.h"
#include "host/window/vga_geometry.h"
#include "host/window/vga_text_renderer.h"

namespace host {

// The window that shows the text screen: an SDL window, its renderer and a 720 x 400
// texture of the painted pixels, drawn at the largest whole multiple that fits and
// letterboxed in black. Used from the thread that opened it, as SDL's video wants.
class SdlScreen {
 public:
  struct Options {
    bool fullscreen = false;
    const char* title = "Scribomata";
  };

  // Starts SDL's video and opens the window; nullptr, and the reason in `error`, when that
  // fails (no display, no SDL).
  static std::unique_ptr<SdlScreen> Open(const SdlVideoLibrary& sdl, const Options& options,
                                         std::string* error);
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  // Uploads what the renderer painted since the last call and presents the whole frame.
  // Also the answer to an exposed or resized window (the renderer then has nothing new).
  void Show(VgaTextRenderer& renderer);

  // What the last Show drew, as 0xRRGGBB pixels row after row, and its size.
  std::vector<std::uint32_t> ReadPixels(PixelSize* size) const;

  SDL_Window* window() const { return window_; }

 private:
  explicit SdlScreen(const SdlVideoLibrary& sdl) : sdl_(sdl) {}
  bool Create(const Options& options, std::string* error);
  PixelSize DrawableSize() const;

  const SdlVideoLibrary& sdl_;
  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace host
