/*
 * Turns the command line and two settings files into one Options, or into an outcome and a text
 * with which the program ends. The command line is read first, against a scratch Options, so help,
 * the version and mistakes are answered before a settings file is opened. Then the system's file,
 * the user's file and the collected command-line options are applied to the real Options in that
 * order, all through ApplyOption, so a later source wins. The value parsers return false with a
 * complaint in error, which SettingsError or UsageError turns into the final text.
 */
#include "options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "console/transcript.h"
#include "host/audio/audio_devices.h"
#include "host/seam/file_system.h"
#include "option_refusal.h"
#include "settings_file.h"

namespace command_line {
namespace {

constexpr const char* kUsage =
    "Usage: scribomata [--card=BASE,DMA|--card=none]\n"
    "                  [--audio=auto|none|wav:FILE|device:NAME]\n"
    "                  [--volume=N] [--clips=DIR]\n"
    "                  [--window[=no]|--fullscreen[=no]] [--aspect=4:3|square]\n"
    "       scribomata --text[=FILE]\n"
    "       scribomata --audio=list\n"
    "       scribomata -h|--help|-V|--version\n";

constexpr const char* kHelp =
    "A typewriter for the terminal: pick a colour, then type; nothing can be undone.\n"
    "Everything typed goes at once into PRINTCOL.TXT in the current directory.\n"
    "\n"
    "  --card=BASE,DMA   the Sound Blaster's base port (hex) and DMA channel (0-7);\n"
    "                    default 220,1\n"
    "  --card=none       no sound card\n"
    "  --audio=auto      sound through the system's audio device (default)\n"
    "  --audio=none      no sound (the cues still take their time)\n"
    "  --audio=wav:FILE  write what the card plays to FILE (8-bit mono WAV)\n"
    "  --audio=device:NAME\n"
    "                    sound through the audio output NAME, as --audio=list names\n"
    "                    it; it must be there at the start\n"
    "  --audio=list      list the audio outputs SDL sees, one a line, and end\n"
    "  --volume=N        the level at the audio device, 0 to 100 (default 100): a\n"
    "                    linear share of the card's amplitude (50 is half, -6 dB);\n"
    "                    0 is silent; the WAV file of --audio=wav is never scaled\n"
    "  --clips=DIR       look for the clips 101.wav (key) and 102.wav (return) in DIR\n"
    "                    instead of the program's directory\n"
    "  --window          show the screen in a window of its own (80 x 25 VGA text);\n"
    "                    --window=no: in the terminal (and not full screen)\n"
    "  --fullscreen      the same window, full screen; --fullscreen=no: not full\n"
    "                    screen (a window still with --window)\n"
    "  --aspect=4:3      the window in the shape of a VGA monitor (default)\n"
    "  --aspect=square   the window with square dots (720 x 400 at one times)\n"
    "  --text[=FILE]     write the transcript (PRINTCOL.TXT, or FILE) to standard\n"
    "                    output as UTF-8 text with LF line ends, and end\n"
    "  -h, --help        this text\n"
    "  -V, --version     the program's version\n"
    "  --                ends the options\n"
    "A value may also be the next argument: --card 220,1 is --card=220,1; but the\n"
    "values of --window, --fullscreen and --text are joined: --window=no.\n"
    "\n"
    "Settings: /etc/scribomata.conf, then ~/.config/scribomata/scribomata.conf\n"
    "(in $XDG_CONFIG_HOME when set), lines name = value with the long options'\n"
    "names (card = none, window = yes; a line that begins with # is a comment).\n"
    "The command line wins. Clips of your own: 101.wav and 102.wav found in\n"
    "~/.local/share/scribomata/clips/ ($XDG_DATA_HOME) play instead of the\n"
    "program's, unless --clips is given.\n"
    "\n"
    "Colour menu: 1-15 picks the colour (1, Enter for 1), L loads, Esc leaves.\n"
    "Typing: every key is text; @ (Alt+64) saves and starts over, Esc saves and\n"
    "views. Viewer: Up/H, Down/P scroll; B first page, E last page, C continues,\n"
    "R colour menu, Esc leaves. In the window Alt+Enter toggles full screen.\n"
    "\n"
    "A clip sounds right as an 8-bit unsigned mono WAV at 22,050 Hz with a 44-byte\n"
    "header, at most 32,767 bytes from byte 43 on. The card plays any file that way,\n"
    "from byte 43 (the header's last) to the end, whatever its header says.\n"
    "scribomata-clip IN OUT.wav makes such a clip from a sound file (WAV, FLAC, Ogg\n"
    "Vorbis, Opus, MP3, AIFF and the other formats libsndfile reads).\n";

// The card claims sixteen ports, so from this base the last one is 0xFFFF, the top of the port
// space.
constexpr std::uint16_t kHighestBasePort = 0xFFF0;
constexpr unsigned kHighestDmaChannel = 7;
constexpr unsigned kHighestVolume = host::kFullVolumePercent;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;

// getopt_long's codes for the options without a short form.
constexpr int kCardOption = 256;
constexpr int kAudioOption = 257;
constexpr int kVolumeOption = 258;
constexpr int kClipsOption = 259;
constexpr int kWindowOption = 260;
constexpr int kFullscreenOption = 261;
constexpr int kTextOption = 262;
constexpr int kAspectOption = 263;

// The leading ':' makes a missing value come back as ':', apart from an unknown option.
constexpr const char* kShortOptions = ":hV";
// The codes from 256 up cannot collide with a character that getopt_long returns, such as 'h', '?'
// or ':'. The same table serves the settings files, and its order is the order of names in the
// complaints. The entry without a name ends every walk over it. A new option also needs a case in
// ApplyOption.
constexpr option kLongOptions[] = {
    {"card", required_argument, nullptr, kCardOption},
    {"audio", required_argument, nullptr, kAudioOption},
    {"volume", required_argument, nullptr, kVolumeOption},
    {"clips", required_argument, nullptr, kClipsOption},
    {"window", optional_argument, nullptr, kWindowOption},
    {"fullscreen", optional_argument, nullptr, kFullscreenOption},
    {"aspect", required_argument, nullptr, kAspectOption},
    {"text", optional_argument, nullptr, kTextOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The predicate takes an unsigned char because isdigit and isxdigit are undefined for negative
// values, which a plain char above 127 may have. An empty text is refused, so "220," fails on its
// DMA part.
bool AllDigits(const std::string& text, int base) {
  const auto is_digit = [base](unsigned char c) {
    return base == kHexBase ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Digits only (AllDigits holds); false when the value is above `highest`.
bool ValueAtMost(const std::string& digits, int base, unsigned highest, unsigned* value) {
  // Digits too many for an unsigned come back as an error instead of wrapping round, so
  // 99999999999 is refused like any other value that is too high. Leading zeros do no harm: 007 is
  // 7.
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *value, base);
  return error == std::errc{} && end == digits.data() + digits.size() && *value <= highest;
}

// "220,1" splits at its first comma into base 0x220 and channel 1; in "220,1,5" the channel text
// is "1,5", which is refused for its comma. The card is written only once both parts are good, so
// a failure leaves the earlier choice alone. Channels 4 to 7 are accepted although a card set to
// one of them moves nothing.
bool ParseCard(const std::string& value, std::optional<machine::CardConfig>* card,
               std::string* error) {
  if (value == "none") {
    card->reset();
    return true;
  }
  const auto comma = value.find(',');
  if (comma == std::string::npos) {
    *error = "--card wants BASE,DMA or none, not '" + value + "'";
    return false;
  }
  const std::string base_text = value.substr(0, comma);
  const std::string dma_text = value.substr(comma + 1);
  unsigned base = 0;
  // Checked apart from the range so that each mistake gets its own complaint: "0x220" is not all
  // hex digits, while "FFFF" is but lies too high.
  if (!AllDigits(base_text, kHexBase)) {
    *error = "the base port in --card must be hex digits only (like 220), not '" + base_text + "'";
    return false;
  }
  if (!ValueAtMost(base_text, kHexBase, kHighestBasePort, &base)) {
    *error = "the base port in --card must be at most FFF0, not '" + base_text + "'";
    return false;
  }
  unsigned dma = 0;
  if (!AllDigits(dma_text, kDecimalBase) ||
      !ValueAtMost(dma_text, kDecimalBase, kHighestDmaChannel, &dma)) {
    *error = "the DMA channel in --card must be 0 to 7 in decimal digits, not '" + dma_text + "'";
    return false;
  }
  *card = machine::CardConfig{static_cast<std::uint16_t>(base), static_cast<int>(dma)};
  return true;
}

// Signs, spaces and a percent sign are refused along with values above the limit; volume_percent
// changes only on success.
bool ParseVolume(const std::string& value, int* volume_percent, std::string* error) {
  unsigned volume = 0;
  if (!AllDigits(value, kDecimalBase) ||
      !ValueAtMost(value, kDecimalBase, kHighestVolume, &volume)) {
    *error = "--volume must be 0 to 100 in decimal digits, not '" + value + "'";
    return false;
  }
  *volume_percent = static_cast<int>(volume);
  return true;
}

// The directory is found as the program finds its clips (by the DOS name rules), so a name
// accepted here is the one the cues use. A mistake in it is told now rather than as cues
// that stay silent.
bool ParseClipDir(const std::string& value, std::string* clip_dir, std::string* error) {
  if (value.empty()) {
    *error = "--clips wants a directory, not ''";
    return false;
  }
  std::string host_path;
  // The host path serves only the checks below. What is stored in the end is the name as it was
  // given, which is translated again when it is used.
  const host::FileStatus found = host::FileSystem().ToHostPath(value, host_path);
  const std::string missing = "--clips: there is no directory '" + value + "'";
  if (found == host::FileStatus::kPathNotFound) {
    *error = missing;
    return false;
  }
  if (found != host::FileStatus::kOk) {
    *error = "--clips: '" + value + "' cannot be a directory name here";
    return false;
  }
  struct stat status {};
  // stat follows symbolic links, so a link to a directory is accepted.
  if (stat(host_path.c_str(), &status) != 0) {
    // ENOTDIR means that a part of the path before the last is not a directory, which for the user
    // is the same as a directory that is missing. Other errors, such as a denied permission, are
    // told with the system's reason.
    const bool absent = errno == ENOENT || errno == ENOTDIR;
    *error = absent ? missing : "--clips: cannot reach '" + value + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    *error = "--clips: '" + value + "' is not a directory";
    return false;
  }
  *clip_dir = value;
  return true;
}

bool ParseAspect(const std::string& value, bool* square_dots, std::string* error) {
  if (value != "4:3" && value != "square") {
    *error = "--aspect wants 4:3 or square, not '" + value + "'";
    return false;
  }
  *square_dots = value == "square";
  return true;
}

// A word that a switch accepts and the state it stands for. The comparison is exact, so "Yes" is
// refused.
struct SwitchWord {
  const char* word;
  bool on;
};
constexpr SwitchWord kSwitchWords[] = {{"yes", true},    {"no", false}, {"true", true},
                                       {"false", false}, {"on", true},  {"off", false}};

// A switch alone (`value` null) is on.
bool ParseSwitch(const char* name, const char* value, bool* on, std::string* error) {
  // Null is not the same as empty: "--window" has no value and turns the switch on, while
  // "--window=" has an empty one, which matches no word and is refused.
  if (value == nullptr) {
    *on = true;
    return true;
  }
  for (const SwitchWord& word : kSwitchWords) {
    if (std::strcmp(value, word.word) == 0) {
      *on = word.on;
      return true;
    }
  }
  *error =
      std::string("--") + name + " wants yes or no (or true, false, on, off), not '" + value + "'";
  return false;
}

// What the option with getopt_long's `code` sets; `value` is null for an option given
// without one. Any code of the table but -h and -V.
bool ApplyOption(int code, const char* value, Options* options, std::string* error) {
  // The parsers for card, audio, volume, clips and aspect build a std::string from value, so it
  // must not be null for them. The table's required_argument ensures that on the command line, and
  // ApplySetting passes a string's own characters.
  switch (code) {
    case kCardOption:
      return ParseCard(value, &options->card, error);
    case kAudioOption:
      if (!host::ParseAudioChoice(value, &options->audio)) {
        *error = "--audio wants auto, none, wav:FILE, device:NAME or list, not '" +
                 std::string(value) + "'";
        return false;
      }
      return true;
    case kVolumeOption:
      return ParseVolume(value, &options->audio.volume_percent, error);
    case kClipsOption:
      return ParseClipDir(value, &options->clip_dir, error);
    case kWindowOption:
      // The effect goes one way, so a later option can still overrule it. A settings file with
      // fullscreen = yes followed by --window=no on the command line ends with both off, whereas
      // --fullscreen=no leaves the window switch as it was.
      if (!ParseSwitch("window", value, &options->window, error))
        return false;
      // Not in a window is not full screen either.
      if (!options->window)
        options->fullscreen = false;
      return true;
    case kFullscreenOption:
      return ParseSwitch("fullscreen", value, &options->fullscreen, error);
    case kAspectOption:
      return ParseAspect(value, &options->square_dots, error);
    case kTextOption:
      // "--text=" gives an empty value rather than none, and would otherwise name a file without a
      // name.
      if (value != nullptr && *value == '\0') {
        *error = "--text wants a file name, not ''";
        return false;
      }
      options->text_out = value != nullptr ? value : console::kTranscriptName;
      return true;
    default:
      *error = "an option without a meaning";  // the table and this switch disagree
      return false;
  }
}

// Options that make the program do one thing and end, so they have no place in a settings file.
// The list value of --audio is a command too, but only by its value, so ApplySetting tests for it
// separately.
bool IsCommand(int code) {
  return code == 'h' || code == 'V' || code == kTextOption;
}

// The names a settings file may set, as the complaint about an unknown one lists them.
std::string SettingNames() {
  std::string names;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (IsCommand(o->val))
      continue;
    names += names.empty() ? "" : ", ";
    names += o->name;
  }
  return names;
}

// Names must match a table entry in full, unlike on the command line, where getopt_long also takes
// an unambiguous abbreviation.
bool ApplySetting(const Setting& setting, Options* options, std::string* error) {
  const option* entry = kLongOptions;
  while (entry->name != nullptr && setting.name != entry->name)
    ++entry;
  if (entry->name == nullptr) {
    *error = "unknown setting '" + setting.name + "' (the settings are " + SettingNames() + ")";
    return false;
  }
  // ReadCommandLine answers --audio=list itself, so a list choice from a file would otherwise come
  // through as an ordinary setting of a run.
  if (IsCommand(entry->val) || (entry->val == kAudioOption && setting.value == "list")) {
    *error = "'" + setting.name + " = " + setting.value +
             "' is a command, not a setting (it belongs on the command line)";
    return false;
  }
  return ApplyOption(entry->val, setting.value.c_str(), options, error);
}

// The whole of a settings file; false with `error` set when it is there but cannot be read.
// A file that is not there is empty.
bool ReadSettingsFile(const std::string& path, std::string* text, std::string* error) {
  text->clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal device from becoming the controlling terminal. Neither matters for a plain
  // file, the only kind that passes the check below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Kept in a variable because the stat below may overwrite errno.
    const int open_error = errno;
    if (open_error == ENOENT || open_error == ENOTDIR)
      return true;
    // A folder on the way that this user may not search hides whether there is a file at
    // all (a program run as another user with the first one's variables): as none.
    struct stat seen {};
    // When stat succeeds the file is there but may not be read, and that is told as an error,
    // since the user's settings would otherwise be dropped in silence.
    if (open_error == EACCES && stat(path.c_str(), &seen) != 0)
      return true;
    *error = std::strerror(open_error);
    return false;
  }
  struct stat status {};
  // Asks about the open descriptor rather than the path, so the file checked is the file read even
  // if the path is replaced meanwhile.
  bool read_all = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!read_all) {
    *error = S_ISDIR(status.st_mode) ? "it is a directory" : "it is not a plain file";
  }
  constexpr std::size_t kChunk = 4096;
  char chunk[kChunk];
  while (read_all) {
    // A read may return less than a chunk before the end; only a count of 0 ends the file. A call
    // interrupted by a signal is repeated. After a real error the text holds what came before it,
    // and the false result tells the caller not to use it.
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      *error = std::strerror(errno);
      read_all = false;
    } else if (count == 0) {
      break;
    } else {
      text->append(chunk, static_cast<std::size_t>(count));
    }
  }
  close(fd);
  return read_all;
}

ParseResult SettingsError(const std::string& path, int line, const std::string& complaint) {
  const std::string where = line > 0 ? path + ":" + std::to_string(line) : path;
  return {ParseResult::Outcome::kUsageError, "scribomata: " + where + ": " + complaint + "\n"};
}

// Applies the settings of the file at `path` (none when it is empty or not there).
ParseResult ApplySettingsFile(const std::string& path, Options* options) {
  if (path.empty())
    return {};
  std::string text;
  std::string error;
  if (!ReadSettingsFile(path, &text, &error))
    return SettingsError(path, 0, "the settings cannot be read: " + error);
  const SettingsText read = ReadSettingsText(text);
  // The settings go in before bad_line is looked at, so a bad value among them is reported ahead
  // of a malformed line. A failure leaves options partly changed; the outcome then ends the
  // program, so they must not be used.
  for (const Setting& setting : read.settings) {
    if (!ApplySetting(setting, options, &error))
      return SettingsError(path, setting.line, error);
  }
  if (read.bad_line > 0)
    return SettingsError(path, read.bad_line, read.complaint);
  return {};
}

ParseResult UsageError(const std::string& complaint) {
  return {ParseResult::Outcome::kUsageError, "scribomata: " + complaint + "\n" + kUsage};
}

// An option as the command line gave it: its code and its value, if any.
using GivenOption = std::pair<int, std::optional<std::string>>;

// Reads the command line into `given`, each value checked as it comes.
ParseResult ReadCommandLine(int argc, char** argv, std::vector<GivenOption>* given) {
  // getopt_long keeps its place in globals: 0 starts it afresh, and it prints nothing itself.
  optind = 0;
  opterr = 0;
  // Takes the values only to have them checked. The real Options cannot be filled yet because the
  // settings files must go in underneath, so the raw codes and values are kept in given and
  // applied again later.
  Options checked;
  std::string error;
  bool text_out = false;
  for (;;) {
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1)
      break;
    // Options count in the order given: "--help --volume=200" prints the help, while "--volume=200
    // --help" complains about the volume.
    if (code == 'h')
      return {ParseResult::Outcome::kExit, std::string(kUsage) + kHelp};
    if (code == 'V')
      return {ParseResult::Outcome::kExit, "scribomata " SCRIBOMATA_VERSION "\n"};
    // optind has already moved past a refused long option, so the argument before it is the one to
    // quote. RefusedOption looks at that argument only when optopt is 0.
    if (code == '?' || code == ':')
      return UsageError(RefusedOption(kLongOptions, code, optopt, argv[optind - 1]));
    if (!ApplyOption(code, optarg, &checked, &error))
      return UsageError(error);
    if (checked.audio.kind == host::AudioChoice::Kind::kList)
      return {ParseResult::Outcome::kExit, host::AudioOutputListing()};
    // An absent value is kept apart from an empty one, because ApplyOption treats null as an
    // option given alone.
    given->emplace_back(code,
                        optarg != nullptr ? std::optional<std::string>(optarg) : std::nullopt);
    text_out = text_out || code == kTextOption;
  }
  // getopt_long never takes a separate argument as an optional value, so in "--text out.txt" the
  // file name is left over and ends up here; hence the hint about joining it.
  if (optind < argc) {
    return UsageError("unexpected argument '" + std::string(argv[optind]) +
                      (text_out ? "' (--text takes its file joined to it: --text=FILE)"
                                : "' (the program takes options only)"));
  }
  // Repeating --text is allowed, and the last one wins when the options are applied. With nothing
  // given all_of is true, which does not matter because text_out is then false.
  const bool alone = std::all_of(given->begin(), given->end(),
                                 [](const GivenOption& o) { return o.first == kTextOption; });
  if (text_out && !alone)
    return UsageError("--text takes no other option");
  return {};
}

}  // namespace

// What neither a file nor the command line sets keeps the value that options came in with. On any
// outcome but kRun the contents of options may be incomplete.
ParseResult ParseOptions(int argc, char** argv, const Places& places, Options* options) {
  std::vector<GivenOption> given;
  if (ParseResult read = ReadCommandLine(argc, argv, &given);
      read.outcome != ParseResult::Outcome::kRun) {
    return read;
  }
  // The first file that fails ends the reading, so a mistake in the system's file is told before
  // the user's file is opened.
  for (const std::string& path : {places.system_settings, places.user_settings}) {
    if (ParseResult applied = ApplySettingsFile(path, options);
        applied.outcome != ParseResult::Outcome::kRun) {
      return applied;
    }
  }
  std::string error;
  for (const auto& [code, value] : given) {
    // Checked already; a --clips directory may have gone since.
    if (!ApplyOption(code, value ? value->c_str() : nullptr, options, &error))
      return UsageError(error);
  }
  // Done after all sources are in, so the order of the two switches is settled first: "--window=no
  // --fullscreen" ends as a full-screen window, "--fullscreen --window=no" in the terminal.
  options->window = options->window || options->fullscreen;
  options->own_clip_dir = places.own_clip_dir;
  // A device that is not there now is most likely a mistake in its name; told before the
  // screen is taken, like a bad option. One that goes later is waited for.
  if (options->audio.kind == host::AudioChoice::Kind::kDevice &&
      !host::AudioOutputPresent(options->audio.device_name, &error)) {
    // The usage text is left out because the option was well formed; only the device is missing.
    return {ParseResult::Outcome::kUsageError, "scribomata: " + error + "\n"};
  }
  return {};
}

// Uses the default places for the settings and the user's own clips; the other overload takes them
// from its caller.
ParseResult ParseOptions(int argc, char** argv, Options* options) {
  return ParseOptions(argc, argv, DefaultPlaces(), options);
}

}  // namespace command_line
