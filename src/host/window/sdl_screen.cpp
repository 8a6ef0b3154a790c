#include "host/window/sdl_screen.h"

#include "host/window/screen_scaling.h"

namespace host {
namespace {

constexpr Uint8 kOpaque = 0xFF;
constexpr std::uint32_t kRgbMask = 0x00FFFFFF;

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

SDL_Rect ToSdl(const PixelRect& rect) {
  return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace

std::unique_ptr<SdlScreen> SdlScreen::Open(const SdlVideoLibrary& sdl, const Options& options,
                                           std::string* error) {
  std::unique_ptr<SdlScreen> screen(new SdlScreen(sdl));
  if (!screen->Create(options, error))
    return nullptr;
  return screen;
}

bool SdlScreen::Create(const Options& options, std::string* error) {
  // SDL must leave the program's signals alone and write nothing of its own.
  sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl_.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Whole multiples drawn dot for dot.
  sdl_.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  sdl_.LogSetOutputFunction(DiscardLog, nullptr);
  video_started_ = true;  // a failed start still needs its Quit
  if (sdl_.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = sdl_.GetError();
    return false;
  }

  const Uint32 flags =
      SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
      (options.fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
  window_ = sdl_.CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kScreenWidthPixels, kScreenHeightPixels, flags);
  if (window_ == nullptr) {
    *error = sdl_.GetError();
    return false;
  }
  if (!options.fullscreen) {
    // The first size leaves room for the window's frame, where the display says how big
    // that is.
    SDL_Rect usable{};
    const int display = sdl_.GetWindowDisplayIndex(window_);
    if (display >= 0 && sdl_.GetDisplayUsableBounds(display, &usable) == 0) {
      int top = 0;
      int left = 0;
      int bottom = 0;
      int right = 0;
      if (sdl_.GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
      const PixelSize size =
          InitialWindowSize({usable.w - left - right, usable.h - top - bottom});
      sdl_.SetWindowSize(window_, size.width, size.height);
      sdl_.SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                             SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
  }
  renderer_ = sdl_.CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    *error = sdl_.GetError();
    return false;
  }
  texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kScreenWidthPixels, kScreenHeightPixels);
  if (texture_ == nullptr) {
    *error = sdl_.GetError();
    return false;
  }
  sdl_.ShowWindow(window_);
  return true;
}

SdlScreen::~SdlScreen() {
  if (texture_ != nullptr)
    sdl_.DestroyTexture(texture_);
  if (renderer_ != nullptr)
    sdl_.DestroyRenderer(renderer_);
  if (window_ != nullptr)
    sdl_.DestroyWindow(window_);
  if (!video_started_)
    return;
  sdl_.QuitSubSystem(SDL_INIT_VIDEO);
  // The last one out lets SDL free what it keeps for the whole run.
  if (sdl_.WasInit(SDL_INIT_EVERYTHING) == 0)
    sdl_.Quit();
}

PixelSize SdlScreen::DrawableSize() const {
  PixelSize size;
  if (sdl_.GetRendererOutputSize(renderer_, &size.width, &size.height) != 0)
    return {};
  return size;
}

void SdlScreen::Show(VgaTextRenderer& renderer) {
  if (const auto damage = renderer.TakeDamage()) {
    const SDL_Rect rect = ToSdl(*damage);
    const std::uint32_t* first =
        renderer.pixels() + static_cast<std::ptrdiff_t>(damage->y) * kScreenWidthPixels + damage->x;
    sdl_.UpdateTexture(texture_, &rect, first, VgaTextRenderer::kPitchBytes);
  }
  const SDL_Rect target = ToSdl(ScreenRect(DrawableSize()));
  sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, kOpaque);
  sdl_.RenderClear(renderer_);
  sdl_.RenderCopy(renderer_, texture_, nullptr, &target);
  sdl_.RenderPresent(renderer_);
}

std::vector<std::uint32_t> SdlScreen::ReadPixels(PixelSize* size) const {
  *size = DrawableSize();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size->width) *
                                    static_cast<std::size_t>(size->height));
  if (pixels.empty() ||
      sdl_.RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                            size->width * static_cast<int>(sizeof(std::uint32_t))) != 0) {
    *size = {};
    return {};
  }
  for (std::uint32_t& pixel : pixels)
    pixel &= kRgbMask;
  return pixels;
}

}  // namespace host
