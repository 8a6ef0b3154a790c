#pragma once

#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testing_support {

// A terminal emulator (libvterm) that the bytes a display sends are played into, so that a
// test can see what a real terminal would show.
class EmulatedTerminal {
 public:
  EmulatedTerminal(int rows, int columns, bool utf8);
  ~EmulatedTerminal();
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  void Write(std::string_view bytes);

  // 1-based. A cell nothing was written to shows a blank.
  char32_t Glyph(int row, int column) const;
  bool Blink(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace testing_support
