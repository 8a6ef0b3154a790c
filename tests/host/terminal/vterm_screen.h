#pragma once

#include <vterm.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace testing_support {

// An emulated xterm (libvterm) that takes a renderer's bytes and tells what a user would
// see, and what the terminal was asked to do on the way: where glyphs were written and
// whether the screen scrolled. Rows and columns from 0.
class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);

  VTermScreenCell Cell(int row, int column) const;
  // The character of a cell; a blank for an erased one.
  char32_t Glyph(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  // Lines that moved up or down the screen (a write into a corner that scrolled, a line
  // feed at the bottom); sideways shifts by inserting are not counted.
  int scrolled_lines() const { return scrolled_lines_; }
  // Erases made while a background colour was set (a terminal without bce would erase
  // in its default colour instead).
  int coloured_erases() const { return coloured_erases_; }
  // How often a glyph was written into the cell (an insert writes where it inserts).
  int glyphs_written_at(int row, int column) const;

 private:
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column);
  }
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user);
  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user);
  static int ScrollRect(VTermRect rect, int downward, int rightward, void* user);
  static int Erase(VTermRect rect, int selective, void* user);

  int rows_;
  int columns_;
  // Two terminals fed alike: one keeps the screen, the other reports the writes.
  VTerm* screen_vt_;
  VTerm* state_vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks screen_callbacks_{};
  VTermStateCallbacks state_callbacks_{};
  bool cursor_visible_ = true;
  int scrolled_lines_ = 0;
  int coloured_erases_ = 0;
  std::vector<int> writes_;
};

}  // namespace testing_support
