#include "host/window/sdl_screen.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "host/common/sdl_lock.h"
#include "host/window/video_driver.h"

namespace host {
namespace {

constexpr std::uint32_t kRgbMask = 0x00FFFFFF;
constexpr int kDotBits = 32;
// A title bar and a panel, where the display does not tell the frame's size.
constexpr int kUnknownFrameHeight = 64;

// Installed as SDL's log output, it keeps SDL's messages off the terminal.
void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

SDL_Rect ToSdl(const PixelRect& rect) {
  return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace

std::unique_ptr<SdlScreen> SdlScreen::Open(const SdlVideoLibrary& sdl, const Options& options,
                                           std::string* error) {
  // The object exists before anything can fail, so when Create gives up halfway the destructor
  // cleans up.
  std::unique_ptr<SdlScreen> screen(new SdlScreen(sdl));
  if (!screen->Create(options, error))
    return nullptr;
  return screen;
}

bool SdlScreen::StartVideo(std::string* error) {
  const std::lock_guard lock(SdlSetUpMutex());
  // SDL must leave the program's signals alone and write nothing of its own.
  sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl_.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl_.LogSetOutputFunction(DiscardLog, nullptr);
  if (display_lost_ != nullptr)
    X11WindowWatch::PrepareXlib(display_lost_);
  video_started_ = true;  // a failed start still needs its Quit
  if (sdl_.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = sdl_.GetError();
    return false;
  }
  const char* found = sdl_.GetCurrentVideoDriver();
  const std::string_view driver = found != nullptr ? found : "";
  if (ShowsNothing(driver, std::getenv("SDL_VIDEODRIVER"))) {
    *error = UnusableDisplayReason(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), driver);
    return false;
  }
  // SDL chooses how a window's surface is shown once, when a surface is first asked for:
  // the system's own image where there is one (a GPU context would cost more than the whole
  // text screen), else a texture of SDL's renderer.
  window_image_ = HasWindowImage(driver);
  sdl_.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, window_image_ ? "0" : "1");
  return true;
}

bool SdlScreen::Create(const Options& options, std::string* error) {
  aspect_ = options.aspect;
  display_lost_ = options.display_lost;
  if (!StartVideo(error))
    return false;
  const PixelSize size = ScreenSize(aspect_, 1);
  // A window made for the renderer's GL context from the start: SDL would make it anew
  // otherwise.
  const Uint32 flags =
      SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
      (options.fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u) |
      (window_image_ ? 0u : static_cast<Uint32>(SDL_WINDOW_OPENGL));
  window_ = sdl_.CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              size.width, size.height, flags);
  if (window_ == nullptr) {
    *error = sdl_.GetError();
    return false;
  }
  if (!options.fullscreen)
    SizeForTheDisplay();
  if (options.icon != nullptr) {
    SDL_Surface* icon = sdl_.CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(options.icon), options.icon_size, options.icon_size, kDotBits,
        options.icon_size * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_ARGB8888);
    if (icon != nullptr) {
      sdl_.SetWindowIcon(window_, icon);
      sdl_.FreeSurface(icon);
    }
  }
  sdl_.ShowWindow(window_);
  x11_.Start(sdl_, window_);
  return Surface(error) != nullptr;
}

void SdlScreen::SizeForTheDisplay() {
  SDL_Rect usable{};
  const int display = sdl_.GetWindowDisplayIndex(window_);
  if (display < 0 || sdl_.GetDisplayUsableBounds(display, &usable) != 0)
    return;
  // The first size leaves room for the window's frame. Where the display does not tell how
  // big that is (Wayland tells neither the frame nor the panels), room for a title bar and
  // a panel.
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  if (sdl_.GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
    top = kUnknownFrameHeight;
    left = right = bottom = 0;
  }
  const PixelSize size =
      InitialWindowSize(aspect_, {usable.w - left - right, usable.h - top - bottom});
  sdl_.SetWindowSize(window_, size.width, size.height);
  sdl_.SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                         SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

void SdlScreen::ToggleFullScreen() {
  const bool full = (sdl_.GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  sdl_.SetWindowFullscreen(window_, full ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  whole_ = true;
}

SdlScreen::~SdlScreen() {
  // This frees only the surface around the dots; the dots themselves belong to the renderer.
  if (screen_dots_ != nullptr)
    sdl_.FreeSurface(screen_dots_);
  if (window_ != nullptr) {
    sdl_.DestroyWindow(window_);
  }
  if (!video_started_)
    return;
  const std::lock_guard lock(SdlSetUpMutex());
  sdl_.QuitSubSystem(SDL_INIT_VIDEO);
}

Uint32 SdlScreen::window_id() const {
  return sdl_.GetWindowID(window_);
}

SDL_Surface* SdlScreen::Surface(std::string* error) {
  // SDL makes the surface anew when the window's size has changed.
  SDL_Surface* surface = sdl_.GetWindowSurface(window_);
  if (surface == nullptr) {
    if (error != nullptr)
      *error = sdl_.GetError();
    return nullptr;
  }
  if (surface->w != surface_size_.width || surface->h != surface_size_.height) {
    surface_size_ = {surface->w, surface->h};
    place_ = PlaceScreen(aspect_, surface_size_);
    whole_ = true;
  }
  return surface;
}

// Working on copies leaves the caller's rectangles as they were, for Show passes the same target
// on to the window update.
bool SdlScreen::Blit(SDL_Surface* surface, const SDL_Rect& from, const SDL_Rect& to) {
  // SDL clips the rectangles it is given in place.
  SDL_Rect source = from;
  SDL_Rect target = to;
  return sdl_.BlitScaled(screen_dots_, &source, surface, &target) == 0;
}

bool SdlScreen::Show(VgaTextRenderer& renderer) {
  SDL_Surface* surface = Surface(nullptr);
  if (surface == nullptr || place_.rect.width == 0 || place_.rect.height == 0)
    return false;
  renderer.SetRowLines(place_.row_lines);
  if (screen_dots_ == nullptr || screen_pixels_ != renderer.pixels() ||
      screen_lines_ != renderer.row_lines()) {
    if (screen_dots_ != nullptr)
      sdl_.FreeSurface(screen_dots_);
    screen_pixels_ = renderer.pixels();
    screen_lines_ = renderer.row_lines();
    screen_dots_ = sdl_.CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(screen_pixels_), kScreenWidthPixels, renderer.height(), kDotBits,
        VgaTextRenderer::kPitchBytes, SDL_PIXELFORMAT_ARGB8888);
    if (screen_dots_ == nullptr)
      return false;
    whole_ = true;
  }
  const auto damage = renderer.TakeDamage();
  const int scale = place_.scale;
  if (whole_ || scale == 0) {
    if (!damage && !whole_)
      return false;
    // Scaled by a fraction, a part blitted alone could round differently at its edges.
    if (whole_)
      sdl_.FillRect(surface, nullptr, 0);
    const SDL_Rect place = ToSdl(place_.rect);
    Blit(surface, {0, 0, kScreenWidthPixels, renderer.height()}, place);
    const bool ok = whole_ ? sdl_.UpdateWindowSurface(window_) == 0
                           : sdl_.UpdateWindowSurfaceRects(window_, &place, 1) == 0;
    whole_ = false;
    return ok;
  }
  if (!damage)
    return false;
  // At a whole multiple the renderer paints every line; only the columns are scaled.
  const SDL_Rect target{place_.rect.x + damage->x * scale, place_.rect.y + damage->y,
                        damage->width * scale, damage->height};
  Blit(surface, ToSdl(*damage), target);
  return sdl_.UpdateWindowSurfaceRects(window_, &target, 1) == 0;
}

// Asks SDL directly and not through Surface, which would alter the state that Show relies on.
// Every failure gives an empty list and an empty size.
std::vector<std::uint32_t> SdlScreen::ReadPixels(PixelSize* size) const {
  SDL_Surface* surface = sdl_.GetWindowSurface(window_);
  if (surface == nullptr) {
    *size = {};
    return {};
  }
  *size = {surface->w, surface->h};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size->width) *
                                    static_cast<std::size_t>(size->height));
  if (pixels.empty() ||
      sdl_.ConvertPixels(size->width, size->height, surface->format->format, surface->pixels,
                         surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                         size->width * static_cast<int>(sizeof(std::uint32_t))) != 0) {
    *size = {};
    return {};
  }
  // The top byte is no part of the colour and is cleared, so that pixels compare as plain
  // 0xRRGGBB.
  for (std::uint32_t& pixel : pixels)
    pixel &= kRgbMask;
  return pixels;
}

}  // namespace host
