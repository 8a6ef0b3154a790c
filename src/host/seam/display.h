#pragma once

#include <bitset>
#include <cstdint>

namespace host {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
// The bottom of the print window, which scrolls; the row below it never does.
constexpr int kLastPrintRow = 24;

// One character cell of the PC text screen: a code page 437 code and its attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct TextCell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

using RowSet = std::bitset<kScreenRows + 1>;  // bit r is row r (1-based); bit 0 unused

// What a display reads of the screen model when it shows it.
class FrameView {
 public:
  virtual ~FrameView() = default;
  // The 80 cells of a row, 1-based.
  virtual const TextCell* Row(int row) const = 0;
  // Rows changed since the last call; the set is emptied.
  virtual RowSet TakeChangedRows() = 0;
  // Where the visible cursor stands (1-based).
  virtual int VisibleCursorRow() const = 0;
  virtual int VisibleCursorColumn() const = 0;
  // True once the program has taken the whole screen (its first clear); before that the
  // screen only holds plain lines, as a program's first messages would.
  virtual bool TakenOver() const = 0;
};

// A device that shows the screen model: the terminal, or nothing in tests.
class Display {
 public:
  virtual ~Display() = default;
  // The model changed. Cheap; a display may show the change now or later, but shows it
  // within 16 ms while changes keep coming.
  virtual void Changed(FrameView& frame) = 0;
  // Shows everything now: called before the program waits and before a cue.
  virtual void Present(FrameView& frame) = 0;
  virtual void Beep() = 0;
};

}  // namespace host
