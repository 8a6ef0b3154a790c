#pragma once

#include <cstdint>
#include <string>

#include "services/screen.h"
#include "support/byte_reader.h"

namespace testing_support {

// Drives a screen from fuzz input: two bytes for the start position, then one operation
// per step, and checks after each step what must hold whatever was printed.
//
// Steps, by their first byte modulo 8:
//   0 PrintText, 1 PrintLine: a length byte (255: a 16-bit length follows), then the text
//   2 PlaceCursor: row and column as signed bytes
//   3 SetColour: foreground as a signed byte; 4 with a background byte as well
//   5 ClearScreen, 6 SelectTextScreen, 7 show the screen (the caller's business)
class ScreenScript {
 public:
  explicit ScreenScript(ByteReader& reader);

  int start_row() const { return start_row_; }
  int start_column() const { return start_column_; }

  bool done() const { return reader_.empty(); }
  // Runs the next step and checks the screen after it; true when the step asks the caller
  // to show the screen.
  bool Step(services::Screen& screen);

 private:
  void Print(services::Screen& screen, bool end_line);
  void PlaceCursor(services::Screen& screen);
  void SetColour(services::Screen& screen, bool with_background);
  void Check(const services::Screen& screen) const;

  ByteReader& reader_;
  int start_row_;
  int start_column_;
  // Only placing the cursor there reaches the row below the print window.
  bool placed_on_last_row_ = false;
  std::string first_last_row_;
};

}  // namespace testing_support
