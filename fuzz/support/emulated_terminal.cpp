#include "support/emulated_terminal.h"

#include <vterm.h>

namespace testing_support {
namespace {

VTermScreenCell CellAt(VTermScreen* screen, int row, int column) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(int rows, int columns, bool utf8)
    : vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_screen_enable_altscreen(screen_, 1);
}

EmulatedTerminal::~EmulatedTerminal() {
  vterm_free(vt_);
}

void EmulatedTerminal::Write(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

char32_t EmulatedTerminal::Glyph(int row, int column) const {
  const VTermScreenCell cell = CellAt(screen_, row, column);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

bool EmulatedTerminal::Blink(int row, int column) const {
  return CellAt(screen_, row, column).attrs.blink != 0;
}

int EmulatedTerminal::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.row + 1;
}

int EmulatedTerminal::CursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.col + 1;
}

}  // namespace testing_support
