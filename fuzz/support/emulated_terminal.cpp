/*
 * Keeps a libvterm screen that terminal output is written to, and reports glyphs, blink and cursor
 * position with rows and columns counted from 1. Write passes its bytes through ExpandRepeats,
 * which uses SequenceEnd to step over escape sequences whole, and feeds the result to the parser;
 * the queries read the state that leaves. Each call is scanned by itself, so a repeat can only
 * copy a character from the same call.
 */
#include "support/emulated_terminal.h"

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace testing_support {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kRepeatFinal = 'b';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsContinuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}
// Without the casts, bytes from 0x80 up would compare as negative where char is signed.
bool InRange(char c, int low, int high) {
  return static_cast<std::uint8_t>(c) >= low && static_cast<std::uint8_t>(c) <= high;
}

// The end of the escape sequence that starts at `start` (CSI, OSC, or Esc with
// intermediates and a final byte).
std::size_t SequenceEnd(std::string_view bytes, std::size_t start) {
  std::size_t i = start + 1;
  if (i < bytes.size() && bytes[i] == '[') {
    ++i;
    // Parameters and intermediates lie below 0x40, so the first byte in this range is the final
    // one: Esc [ 5 b ends at start + 4.
    while (i < bytes.size() && !InRange(bytes[i], 0x40, 0x7E))
      ++i;
    return std::min(i + 1, bytes.size());
  }
  // The Linux console's palette forms end without a terminator.
  if (bytes.substr(i).starts_with("]R"))
    return start + 3;
  // Esc, "]P" and seven more bytes make 10. Both palette forms must be tested before the general
  // OSC branch, which would swallow the text after them in search of a terminator.
  if (bytes.substr(i).starts_with("]P"))
    return std::min(start + 10, bytes.size());
  if (i < bytes.size() && bytes[i] == ']') {
    while (i < bytes.size() && bytes[i] != '\a' && !(bytes[i] == '\\' && bytes[i - 1] == kEsc))
      ++i;
    return std::min(i + 1, bytes.size());
  }
  while (i < bytes.size() && InRange(bytes[i], 0x20, 0x2F))
    ++i;
  return std::min(i + 1, bytes.size());
}

// libvterm 0.1.4 loses the character after a repeat (CSI n b) that ends one column short of
// the margin; terminal libraries use the repeat freely, so it is spelt out here.
std::string ExpandRepeats(std::string_view bytes) {
  constexpr int kMostRepeats = 1000;
  std::string out;
  std::string last;  // the last graphic character, whole
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == kEsc) {
      const std::size_t end = SequenceEnd(bytes, i);
      const std::string_view sequence = bytes.substr(i, end - i);
      i = end;
      // A sequence with a marker such as '?' fails the digit test and is copied unchanged, as is a
      // repeat with no character before it.
      if (sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == kRepeatFinal &&
          !last.empty() && std::all_of(sequence.begin() + 2, sequence.end() - 1, IsDigit)) {
        int count = 0;
        // Capping at every digit keeps a long number from overflowing int.
        for (const char d : sequence.substr(2, sequence.size() - 3))
          count = std::min(count * 10 + (d - '0'), kMostRepeats);
        // A missing or zero count still repeats once.
        for (int n = 0; n < std::max(count, 1); ++n)
          out += last;
      } else {
        out += sequence;
      }
      continue;
    }
    std::size_t length = 1;
    while (i + length < bytes.size() && IsContinuation(bytes[i + length]))
      ++length;
    // Control characters leave the remembered character as it was.
    if (InRange(bytes[i], 0x20, 0xFF) && bytes[i] != 0x7F)
      last = std::string(bytes.substr(i, length));
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

VTermScreenCell CellAt(VTermScreen* screen, int row, int column) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(int rows, int columns, bool utf8)
    : vt_(vterm_new(rows, columns)) {
  // Set before the reset, which picks the default encodings by this flag.
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_screen_enable_altscreen(screen_, 1);
}

EmulatedTerminal::~EmulatedTerminal() {
  vterm_free(vt_);
}

void EmulatedTerminal::Write(std::string_view bytes) {
  const std::string expanded = ExpandRepeats(bytes);
  vterm_input_write(vt_, expanded.data(), expanded.size());
}

char32_t EmulatedTerminal::Glyph(int row, int column) const {
  const VTermScreenCell cell = CellAt(screen_, row, column);
  // A cell holding no character reads as a blank; combining characters after the first code point
  // are left out.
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
