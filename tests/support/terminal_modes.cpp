/*
 * Follows mode switches in a byte stream with a small state machine that reads escape sequences
 * one byte at a time. Feed drives it; the parser state and the partial sequence stay in the object
 * between calls, so a sequence may be split across two reads. A finished CSI sequence goes to
 * FinishCsi, which stores private modes in a map and reports them. A mode absent from that map has
 * its default state, which is how PrivateMode and Changed interpret it.
 */
#include "support/terminal_modes.h"

#include <algorithm>
#include <charconv>

namespace testing_support {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kCsiIntroducer = '[';
constexpr char kKeypadApplication = '=';
constexpr char kKeypadNumeric = '>';
constexpr char kFullReset = 'c';
constexpr char kSetMode = 'h';
constexpr char kResetMode = 'l';
constexpr char kPrivateMarker = '?';

// Modes a terminal starts with switched on.
constexpr int kAutoWrapMode = 7;
constexpr int kCursorVisibleMode = 25;
// Not modes but actions that use the mode syntax.
constexpr int kSaveCursorAction = 1048;

bool DefaultState(int mode) {
  return mode == kAutoWrapMode || mode == kCursorVisibleMode;
}

// Parameter and intermediate bytes lie below 0x40, so they are collected until a byte in this
// range ends the sequence.
bool IsFinalByte(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

std::vector<TerminalModes::Change> TerminalModes::Feed(std::string_view bytes) {
  std::vector<Change> changes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    switch (parse_) {
      case Parse::kGround:
        if (byte == kEsc)
          parse_ = Parse::kEscape;
        break;
      case Parse::kEscape:
        // Falling back to ground first means an unrecognised byte after ESC simply ends the
        // sequence; only '[' and a second ESC override it.
        parse_ = Parse::kGround;
        if (byte == kCsiIntroducer) {
          csi_.clear();
          parse_ = Parse::kCsi;
        } else if (byte == kKeypadApplication) {
          keypad_application_ = true;
        } else if (byte == kKeypadNumeric) {
          keypad_application_ = false;
        } else if (byte == kFullReset) {
          Reset();
        } else if (byte == kEsc) {
          parse_ = Parse::kEscape;
        }
        break;
      case Parse::kCsi:
        if (byte == kEsc) {
          parse_ = Parse::kEscape;  // an interrupted sequence is dropped, as terminals do
        } else if (IsFinalByte(byte)) {
          // The offset counts from the start of this call's bytes, even if the sequence began in
          // an earlier call.
          FinishCsi(byte, i + 1, &changes);
          parse_ = Parse::kGround;
        } else {
          csi_.push_back(byte);
        }
        break;
    }
  }
  return changes;
}

void TerminalModes::FinishCsi(char final_byte, std::size_t sequence_end,
                              std::vector<Change>* changes) {
  if (csi_ == "!" && final_byte == 'p') {  // DECSTR, the soft reset
    Reset();
    return;
  }
  if ((final_byte != kSetMode && final_byte != kResetMode) || csi_.empty() ||
      csi_.front() != kPrivateMarker) {
    return;
  }
  const std::string_view params = std::string_view(csi_).substr(1);
  std::size_t start = 0;
  while (start <= params.size()) {
    // Without a further ';' the end is clamped to the size. For "1049;25" the ends are 4 and 7,
    // and the next start, 8, stops the loop.
    const std::size_t end = std::min(params.find(';', start), params.size());
    int mode = 0;
    const char* first = params.data() + start;
    const char* last = params.data() + end;
    const auto [stop, error] = std::from_chars(first, last, mode);
    // An empty parameter gives an error and trailing characters leave stop short of last; both are
    // skipped while the remaining parameters still count.
    if (error == std::errc{} && stop == last && mode != kSaveCursorAction) {
      private_modes_[mode] = final_byte == kSetMode;
      changes->push_back({sequence_end, mode, final_byte == kSetMode});
    }
    start = end + 1;
  }
}

void TerminalModes::Reset() {
  private_modes_.clear();
  keypad_application_ = false;
}

bool TerminalModes::PrivateMode(int number) const {
  const auto it = private_modes_.find(number);
  return it == private_modes_.end() ? DefaultState(number) : it->second;
}

std::vector<std::string> TerminalModes::Changed() const {
  std::vector<std::string> changed;
  for (const auto& [mode, on] : private_modes_) {
    // A mode switched on and back off stays in the map but equals its default, so it is not
    // listed.
    if (on != DefaultState(mode))
      changed.push_back("?" + std::to_string(mode) + (on ? " on" : " off"));
  }
  if (keypad_application_)
    changed.push_back("keypad application");
  return changed;
}

}  // namespace testing_support
