#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Follows the modes a program switches in the bytes it writes to the terminal: the DEC
// private modes (CSI ? n h / CSI ? n l: cursor keys, alternate screen, mouse, bracketed
// paste...) and the keypad mode (ESC = / ESC >). The terminal emulator keeps most of these
// to itself, but a program that leaves one switched on breaks the shell after it.
class TerminalModes {
 public:
  struct Change {
    std::size_t end;  // offset just behind the sequence in the bytes fed
    int mode;
    bool on;
  };

  // Takes the next bytes of the stream; returns the private modes they switched.
  std::vector<Change> Feed(std::string_view bytes);

  bool PrivateMode(int number) const;
  bool keypad_application() const { return keypad_application_; }
  // Every mode that now differs from a freshly started terminal, as "?1049 on", "?7 off",
  // "keypad application".
  std::vector<std::string> Changed() const;

 private:
  enum class Parse { kGround, kEscape, kCsi };

  void FinishCsi(char final_byte, std::size_t sequence_end, std::vector<Change>* changes);
  void Reset();

  Parse parse_ = Parse::kGround;
  std::string csi_;  // parameter and intermediate bytes of the sequence being read
  std::map<int, bool> private_modes_;
  bool keypad_application_ = false;
};

}  // namespace testing_support
