/*
 * Turns fuzz bytes into calls on a screen and aborts through FUZZ_CHECK when the result breaks a
 * rule. The constructor takes two bytes for the start position; each Step then takes an operation
 * byte, lets a helper read that operation's own bytes, and ends with Check. The cursor and colour
 * helpers predict from the arguments whether the call must fail, and compare the state before and
 * after it.
 */
#include "support/screen_script.h"

#include "services/service_error.h"
#include "support/fuzz_check.h"

namespace testing_support {
namespace {

// The operation byte modulo kStepCount selects the entry, so byte 10 places the cursor. Reordering
// or inserting entries changes what saved inputs do.
enum Step : std::uint8_t {
  kPrintText,
  kPrintLine,
  kPlaceCursor,
  kSetColour,
  kSetColourAndBackground,
  kClearScreen,
  kSelectTextScreen,
  kShow,
  kStepCount,
};

constexpr std::uint8_t kLongTextFollows = 255;
constexpr int kLastRow = services::Screen::kRows;
constexpr int kLastColumn = services::Screen::kColumns;
constexpr int kMaxForeground = 31;
constexpr int kMaxBackground = 15;
constexpr std::uint8_t kForegroundBits = 0x0F;
constexpr std::uint8_t kBackgroundBits = 0x70;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kBackgroundShift = 4;
constexpr int kFirstBlinkingForeground = 16;

// Bytes from 128 up become negative (0xFF is -1), so that input can also fall below the valid
// ranges.
int SignedByte(std::uint8_t byte) {
  return static_cast<std::int8_t>(byte);
}

template <typename Operation>
bool RaisesIllegalFunctionCall(Operation operation) {
  try {
    operation();
  } catch (const services::ServiceError& failure) {
    // A service error with another number ends the run; exceptions of other types pass through.
    FUZZ_CHECK(failure.number() == services::kIllegalFunctionCall);
    return true;
  }
  return false;
}

}  // namespace

// Members are initialised in declaration order, so the row takes the first byte and the column the
// second.
ScreenScript::ScreenScript(ByteReader& reader)
    : reader_(reader),
      start_row_(1 + reader.Byte() % kLastRow),
      start_column_(1 + reader.Byte() % kLastColumn) {}

bool ScreenScript::Step(services::Screen& screen) {
  // Empty means not recorded yet: the row is read before the first operation can change it.
  if (first_last_row_.empty())
    first_last_row_ = screen.RowText(kLastRow);
  bool show = false;
  switch (reader_.Byte() % kStepCount) {
    case kPrintText:
      Print(screen, false);
      break;
    case kPrintLine:
      Print(screen, true);
      break;
    case kPlaceCursor:
      PlaceCursor(screen);
      break;
    case kSetColour:
      SetColour(screen, false);
      break;
    case kSetColourAndBackground:
      SetColour(screen, true);
      break;
    case kClearScreen:
      screen.ClearScreen();
      break;
    case kSelectTextScreen:
      screen.SelectTextScreen();
      break;
    case kShow:
      show = true;
      break;
  }
  Check(screen);
  return show;
}

void ScreenScript::Print(services::Screen& screen, bool end_line) {
  std::size_t length = reader_.Byte();
  // Lengths 0 to 254 fit in the one byte, so a text of exactly 255 needs the 16-bit form.
  if (length == kLongTextFollows)
    length = reader_.Word();
  const std::string text = reader_.Text(length);
  // Printing never fails, whatever the text holds.
  if (end_line) {
    screen.PrintLine(text);
  } else {
    screen.PrintText(text);
  }
}

void ScreenScript::PlaceCursor(services::Screen& screen) {
  const int row = SignedByte(reader_.Byte());
  const int column = SignedByte(reader_.Byte());
  const int row_before = screen.CursorRow();
  const int column_before = screen.CursorColumn();
  const bool wrap_before = screen.wrap_pending();
  const bool valid = row >= 1 && row <= kLastRow && column >= 1 && column <= kLastColumn;
  const bool raised = RaisesIllegalFunctionCall([&] { screen.PlaceCursor(row, column); });
  // Both directions count: a valid position must not be refused, nor an invalid one accepted.
  FUZZ_CHECK(raised == !valid);
  if (raised) {
    FUZZ_CHECK(screen.CursorRow() == row_before && screen.CursorColumn() == column_before);
    FUZZ_CHECK(screen.wrap_pending() == wrap_before);
    return;
  }
  FUZZ_CHECK(screen.CursorRow() == row && screen.CursorColumn() == column);
  FUZZ_CHECK(!screen.wrap_pending());
  // Never cleared again, because from here on the last row may hold printed text.
  if (row == kLastRow)
    placed_on_last_row_ = true;
}

void ScreenScript::SetColour(services::Screen& screen, bool with_background) {
  const int foreground = SignedByte(reader_.Byte());
  const int background = with_background ? SignedByte(reader_.Byte()) : 0;
  const std::uint8_t before = screen.attribute();
  bool valid = foreground >= 0 && foreground <= kMaxForeground;
  if (with_background)
    valid = valid && background >= 0 && background <= kMaxBackground;
  const bool raised = RaisesIllegalFunctionCall([&] {
    if (with_background) {
      screen.SetColour(foreground, background);
    } else {
      screen.SetColour(foreground);
    }
  });
  FUZZ_CHECK(raised == !valid);
  const std::uint8_t after = screen.attribute();
  if (raised) {
    FUZZ_CHECK(after == before);
    return;
  }
  FUZZ_CHECK((after & kForegroundBits) == (foreground & kForegroundBits));
  // Foreground 20 must give colour bits 4 and the blink bit.
  FUZZ_CHECK(((after & kBlinkBit) != 0) == (foreground >= kFirstBlinkingForeground));
  // Only three background bits are kept, so background 9 must read back as 1. Without a background
  // argument the old bits must survive.
  const std::uint8_t background_bits =
      with_background ? static_cast<std::uint8_t>(background << kBackgroundShift) & kBackgroundBits
                      : before & kBackgroundBits;
  FUZZ_CHECK((after & kBackgroundBits) == background_bits);
}

void ScreenScript::Check(const services::Screen& screen) const {
  FUZZ_CHECK(screen.CursorRow() >= 1 && screen.CursorRow() <= kLastRow);
  FUZZ_CHECK(screen.CursorColumn() >= 1 && screen.CursorColumn() <= kLastColumn);
  FUZZ_CHECK(screen.VisibleCursorRow() >= 1 && screen.VisibleCursorRow() <= kLastRow);
  FUZZ_CHECK(screen.VisibleCursorColumn() >= 1 && screen.VisibleCursorColumn() <= kLastColumn);
  // While a wrap is pending, the logical cursor is already at column 1 but the visible one still
  // stands on the last column.
  if (screen.wrap_pending()) {
    FUZZ_CHECK(screen.CursorColumn() == 1);
    FUZZ_CHECK(screen.VisibleCursorColumn() == kLastColumn);
  }
  if (!placed_on_last_row_) {
    FUZZ_CHECK(screen.CursorRow() <= services::Screen::kLastPrintRow);
    FUZZ_CHECK(screen.VisibleCursorRow() <= services::Screen::kLastPrintRow);
    FUZZ_CHECK(screen.RowText(kLastRow) == first_last_row_);
  }
}

}  // namespace testing_support
