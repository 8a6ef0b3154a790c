#pragma once

#include <string>
#include <vector>

#include "support/pty_session.h"

namespace testing_support {

// The shell prompt the terminal shows when the program starts; it must still be there
// after the program has ended.
inline constexpr const char* kPrompt = "$ scribomata";

// The real program in an 80 x 25 terminal below a shell prompt.
inline PtyOptions ProgramOptions(std::vector<std::string> args,
                                 std::vector<std::string> environment = {},
                                 std::string working_directory = {}) {
  PtyOptions options;
  options.program = SCRIBOMATA_BINARY;
  options.args = std::move(args);
  options.environment = std::move(environment);
  options.working_directory = std::move(working_directory);
  options.preamble = std::string(kPrompt) + "\r\n";
  return options;
}

// `text` (UTF-8, one character a cell) filled with blanks to a full row.
inline std::string Padded(const std::string& text, std::size_t columns = 80) {
  std::size_t cells = 0;
  for (const char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
      ++cells;
  }
  return cells >= columns ? text : text + std::string(columns - cells, ' ');
}

}  // namespace testing_support
