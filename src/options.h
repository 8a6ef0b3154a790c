#pragma once

#include <optional>
#include <string>

#include "host/audio/audio_output.h"
#include "machine/machine.h"

namespace command_line {

struct Options {
  std::optional<machine::CardConfig> card = machine::CardConfig{};
  host::AudioChoice audio;  // --audio and --volume
  // --clips: the directory the cues' clips are looked for in, as given (a host path, found
  // by the DOS name rules); empty for the program's own directory.
  std::string clip_dir;
  // The screen in a window of its own instead of the terminal; --fullscreen implies it.
  bool window = false;
  bool fullscreen = false;
};

struct ParseResult {
  enum class Outcome {
    kRun,         // the options are in place; the program goes on
    kExit,        // --help or --version: `text` goes to standard output, status 0
    kUsageError,  // `text` (the complaint and the usage line) goes to standard error
  } outcome = Outcome::kRun;
  std::string text;
};

// Reads the command line as getopt_long does (`--opt=value` or `--opt value`, -h, -V, `--`
// ends the options) into *options; prints nothing itself. Any argument that is not an option
// is an error: the program takes none. A --clips directory must exist when the options are
// read.
ParseResult ParseOptions(int argc, char** argv, Options* options);

}  // namespace command_line
