/*
 * Passes the program's frames to the open window, dropping change notices that come within 16 ms
 * of the last hand-over; the remembered frame lets a later call still present what was dropped.
 */
#include "host/window/window_display.h"

#include "host/window/window_loop.h"

namespace host {
namespace {

constexpr auto kPresentInterval = std::chrono::milliseconds(16);

}  // namespace

void WindowDisplay::Changed(FrameView& frame) {
  frame_ = &frame;
  if (std::chrono::steady_clock::now() - last_present_ < kPresentInterval)
    return;
  Present(frame);
}

void WindowDisplay::Present(FrameView& frame) {
  frame_ = &frame;
  if (window_ == nullptr)
    return;
  last_present_ = std::chrono::steady_clock::now();
  window_->Show(frame);
}

void WindowDisplay::Beep() {
  if (window_ != nullptr)
    window_->Flash();
}

void WindowDisplay::PresentLatest() {
  if (frame_ != nullptr)
    Present(*frame_);
}

}  // namespace host
