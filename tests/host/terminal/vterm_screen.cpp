/*
 * Drives two libvterm terminals of one size with the same bytes and turns what they do into values
 * a test can check. The first carries libvterm's screen layer, from which cells and cursor are
 * read back. The second has its state callbacks taken over by static functions that count glyphs,
 * scrolled lines and coloured erases. Two are needed because the screen layer itself lives on the
 * state callbacks, so counters put on the same terminal would cut it off.
 */
#include "host/terminal/vterm_screen.h"

#include <cstdlib>

namespace testing_support {

// libvterm keeps pointers to the callback tables and to this object, not copies. The tables are
// therefore members, and the object must stay at one address while its terminals live.
VtermScreen::VtermScreen(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      screen_vt_(vterm_new(rows, columns)),
      state_vt_(vterm_new(rows, columns)),
      writes_(static_cast<std::size_t>(rows * columns), 0) {
  vterm_set_utf8(screen_vt_, 1);
  vterm_set_utf8(state_vt_, 1);
  screen_ = vterm_obtain_screen(screen_vt_);
  screen_callbacks_.settermprop = &SetTermProp;
  vterm_screen_set_callbacks(screen_, &screen_callbacks_, this);
  vterm_screen_reset(screen_, 1);
  VTermState* state = vterm_obtain_state(state_vt_);
  state_callbacks_.putglyph = &PutGlyph;
  state_callbacks_.scrollrect = &ScrollRect;
  state_callbacks_.erase = &Erase;
  vterm_state_set_callbacks(state, &state_callbacks_, this);
  vterm_state_reset(state, 1);
}

// Freeing a terminal also frees the screen and state layers obtained from it, so screen_ needs no
// call of its own.
VtermScreen::~VtermScreen() {
  vterm_free(screen_vt_);
  vterm_free(state_vt_);
}

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(screen_vt_, bytes.data(), bytes.size());
  vterm_input_write(state_vt_, bytes.data(), bytes.size());
}

VTermScreenCell VtermScreen::Cell(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return cell;
}

char32_t VtermScreen::Glyph(int row, int column) const {
  const VTermScreenCell cell = Cell(row, column);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int VtermScreen::cursor_row() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen_vt_), &position);
  return position.row;
}

int VtermScreen::cursor_column() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen_vt_), &position);
  return position.col;
}

int VtermScreen::glyphs_written_at(int row, int column) const {
  return writes_.at(Index(row, column));
}

// Returning 1 tells libvterm that the property was accepted; on 0 it would not store the new
// value.
int VtermScreen::SetTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE)
    static_cast<VtermScreen*>(user)->cursor_visible_ = value->boolean != 0;
  return 1;
}

int VtermScreen::PutGlyph(VTermGlyphInfo* /*info*/, VTermPos pos, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  if (pos.row >= 0 && pos.row < self->rows_ && pos.col >= 0 && pos.col < self->columns_)
    ++self->writes_[self->Index(pos.row, pos.col)];
  return 1;
}

// A move up and a move down both add their distance, and a sideways shift adds 0. Returning 1 also
// keeps libvterm from falling back to a move and an erase, which would call Erase as well.
int VtermScreen::ScrollRect(VTermRect /*rect*/, int downward, int /*rightward*/, void* user) {
  static_cast<VtermScreen*>(user)->scrolled_lines_ += std::abs(downward);
  return 1;
}

int VtermScreen::Erase(VTermRect /*rect*/, int /*selective*/, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  VTermValue background{};
  // The callback is not told the colour, so it is read from the pen of the terminal that is
  // erasing. The other terminal has already taken the whole chunk, and its pen may have moved on.
  vterm_state_get_penattr(vterm_obtain_state(self->state_vt_), VTERM_ATTR_BACKGROUND, &background);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&background.color))
    ++self->coloured_erases_;
  return 1;
}

}  // namespace testing_support
