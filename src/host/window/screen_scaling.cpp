/*
 * Fits a picture of fixed size into a given space with integer arithmetic. Both public functions
 * start from the same whole multiple, 0 when either side is too short, and differ in what they do
 * then: one shrinks the picture, the other keeps it at single size.
 */
#include "host/window/screen_scaling.h"

#include <algorithm>

namespace host {
namespace {

// The tighter side decides: 1920 x 700 gives min(2, 1) = 1.
int WholeMultiple(PixelSize space) {
  return std::min(space.width / kScreenWidthPixels, space.height / kScreenHeightPixels);
}

}  // namespace

PixelRect ScreenRect(PixelSize drawable) {
  if (drawable.width <= 0 || drawable.height <= 0)
    return {};
  PixelSize size;
  if (const int scale = WholeMultiple(drawable); scale >= 1) {
    size = {kScreenWidthPixels * scale, kScreenHeightPixels * scale};
  } else if (static_cast<long>(drawable.width) * kScreenHeightPixels <=
             static_cast<long>(drawable.height) * kScreenWidthPixels) {
    // Narrower than 9:5: the width decides.
    size = {drawable.width, drawable.width * kScreenHeightPixels / kScreenWidthPixels};
  } else {
    // A drawable of 800 x 300 gives 540 x 300.
    size = {drawable.height * kScreenWidthPixels / kScreenHeightPixels, drawable.height};
  }
  return {.x = (drawable.width - size.width) / 2,
          .y = (drawable.height - size.height) / 2,
          .width = size.width,
          .height = size.height};
}

PixelSize InitialWindowSize(PixelSize usable) {
  const int scale = std::max(1, WholeMultiple(usable));
  return {kScreenWidthPixels * scale, kScreenHeightPixels * scale};
}

}  // namespace host
