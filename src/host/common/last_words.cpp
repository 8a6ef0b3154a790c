/*
 * Keeps a copy of the screen as it stood at the last wait for a key and compares the live rows
 * with it. The frame comes from Changed or Present; until then there is nothing to copy or list.
 */
#include "host/common/last_words.h"

#include <algorithm>

#include "host/common/cp437.h"

namespace host {

void LastWords::Changed(FrameView& frame) {
  frame_ = &frame;
  shown_.Changed(frame);
}

void LastWords::Present(FrameView& frame) {
  frame_ = &frame;
  shown_.Present(frame);
}

void LastWords::KeyAwaited() {
  if (frame_ == nullptr)
    return;
  for (int row = 1; row <= kScreenRows; ++row) {
    const TextCell* cells = frame_->Row(row);
    std::copy(cells, cells + kScreenColumns, seen_[row - 1].begin());
  }
}

std::string LastWords::Lines(bool utf8) const {
  if (!ScreenTakenOver())
    return {};
  return UnseenLines(utf8);
}

std::string LastWords::UnseenLines(bool utf8) const {
  if (frame_ == nullptr)
    return {};
  std::string lines;
  for (int row = 1; row <= kScreenRows; ++row) {
    const TextCell* cells = frame_->Row(row);
    // Compared by position, with frame rows counted from 1 and seen_ from 0: text that scrolled
    // from row 5 to row 4 counts as new.
    if (std::equal(cells, cells + kScreenColumns, seen_[row - 1].begin()))
      continue;
    if (const std::string line = RowAsLine(cells, kScreenColumns, utf8); !line.empty())
      lines += line + "\n";
  }
  return lines;
}

}  // namespace host
