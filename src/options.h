#pragma once

#include <optional>
#include <string>

#include "host/audio/audio_output.h"
#include "machine/machine.h"
#include "places.h"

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
  // --aspect=square: the window's dots square, not in a 4:3 monitor's shape.
  bool square_dots = false;
  // The user's own clip folder (a host path): each clip it holds at the start plays instead
  // of the program's own, unless --clips names a directory. Empty: none.
  std::string own_clip_dir;
  // --text: the transcript to write out as UTF-8 text, the program's only task then.
  std::optional<std::string> text_out;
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
// read. A switch (--window, --fullscreen) alone is on; =no (or yes, true, false, on, off)
// sets it, joined to it.
//
// Under the command line lie the settings files of `places`, the system's, then the user's:
// lines `name = value` with the long options' names, whose values mean what the options'
// do (a switch's is yes or no); the command line wins over both, the user's file over the
// system's. --help and --version are read before the files; otherwise a line that cannot be
// used (or a file that cannot be read) is refused, naming the file and the line.
ParseResult ParseOptions(int argc, char** argv, const Places& places, Options* options);
// With the places of this user and system.
ParseResult ParseOptions(int argc, char** argv, Options* options);

}  // namespace command_line
