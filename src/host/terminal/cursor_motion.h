#pragma once

#include <string>

#include "host/terminal/terminal_caps.h"

namespace host {

// Where the terminal's cursor stands, from 0; unknown after a write into the last column
// (terminals differ in where that leaves it) and before the screen is cleared.
struct CursorPosition {
  int row = -1;
  int column = -1;
  bool known() const { return row >= 0 && column >= 0; }
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// Writes the cells of a row again as the terminal shows them, in the pen it has: for a
// few cells that is the cheapest move to the right.
class Reprinter {
 public:
  // Appends the cells [from, to) of `row`; false when they cannot be written so.
  virtual bool Reprint(int row, int from, int to, std::string* out) const = 0;

 protected:
  ~Reprinter() = default;
};

// The cheapest bytes that move the cursor: absolute (cup, home, hpa, vpa), relative (steps
// or counts), from column 0 after a carriage return, or by writing the cells in between.
// Never by a line feed, whose effect depends on the output modes.
class CursorMotion {
 public:
  explicit CursorMotion(const TerminalCaps& caps) : caps_(caps) {}

  void Append(CursorPosition from, CursorPosition to, const Reprinter* reprinter,
              std::string* out) const;

 private:
  // False when the terminal has no way to make that move.
  bool Vertical(int from, int to, std::string* out) const;
  bool Horizontal(int row, int from, int to, const Reprinter* reprinter, std::string* out) const;
  // The cheaper of `count` single steps and one move by a count.
  bool Steps(const std::string& step, const std::string& by_count, int count,
             std::string* out) const;

  const TerminalCaps& caps_;
};

}  // namespace host
