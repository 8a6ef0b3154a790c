#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace services {

// Plain text is text whose lines ReadLine splits at their CR (with the LF right after it)
// alone and prints as glyphs alone: no byte below 32 but those line ends, so no NUL, no lone
// LF, no Ctrl+Z and no code that moves the cursor, and no line so long that the reader cuts
// it. Such text is scanned a block of this many bytes at a time.
inline constexpr std::size_t kPlainTextBlock = 64;

// Where a scan stands between two pieces of a file.
struct PlainTextState {
  // The last byte taken is a CR that ended a line: an LF next belongs to that line end.
  bool after_cr = false;
  // Bytes taken since the last line end: the line begun.
  std::size_t line_length = 0;
};

struct PlainTextRun {
  std::size_t bytes = 0;        // taken from the start of the piece
  std::uint64_t line_ends = 0;  // line ends among them
  // The next block holds more than plain text, or the line begun grows too long: the exact
  // reader takes over from the start of the line begun (`line_length` bytes back).
  bool stopped_short = false;
};

// Takes plain text from the start of `bytes`, the piece of a file that follows what `state`
// describes, up to its end, up to the block where plain text stops, or through the line end
// that makes `max_line_ends` (then with the LF that goes with its CR, when the piece holds
// it). With `max_line_ends` 0 it only takes the LF that completes a CR taken before.
PlainTextRun ScanPlainText(std::span<const unsigned char> bytes, PlainTextState& state,
                           std::uint64_t max_line_ends);
// Whether a line as ReadLine gives it is plain text: no byte below 32.
bool IsPlainLine(std::string_view line);

// The same with the instructions that every processor of its kind has: what ScanPlainText
// does where the wider ones it prefers are missing.
PlainTextRun ScanPlainTextBaseline(std::span<const unsigned char> bytes, PlainTextState& state,
                                   std::uint64_t max_line_ends);

}  // namespace services
