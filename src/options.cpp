#include "options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "host/seam/file_system.h"
#include "option_refusal.h"

namespace command_line {
namespace {

constexpr const char* kUsage =
    "Usage: scribomata [--card=BASE,DMA|--card=none] [--audio=auto|none|wav:FILE]\n"
    "                  [--volume=N] [--clips=DIR]\n"
    "                  [--window|--fullscreen]\n"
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
    "  --volume=N        the level at the audio device, 0 to 100 (default 100): a\n"
    "                    linear share of the card's amplitude (50 is half, -6 dB);\n"
    "                    0 is silent; the WAV file of --audio=wav is never scaled\n"
    "  --clips=DIR       look for the clips 101.wav (key) and 102.wav (return) in DIR\n"
    "                    instead of the program's directory\n"
    "  --window          show the screen in a window of its own (80 x 25 VGA text)\n"
    "  --fullscreen      the same window, full screen\n"
    "  -h, --help        this text\n"
    "  -V, --version     the program's version\n"
    "  --                ends the options\n"
    "A value may also be the next argument: --card 220,1 is --card=220,1.\n"
    "\n"
    "Colour menu: 1-15 picks the colour (1, Enter for 1), L loads, Esc leaves.\n"
    "Typing: every key is text; @ (Alt+64) saves and starts over, Esc saves and\n"
    "views. Viewer: Up/H, Down/P scroll; B first page, E last page, C continues,\n"
    "R colour menu, Esc leaves.\n"
    "\n"
    "A clip sounds right as an 8-bit unsigned mono WAV at 22,050 Hz with a 44-byte\n"
    "header, at most 32,767 bytes from byte 43 on. The card plays any file that way,\n"
    "from byte 43 (the header's last) to the end, whatever its header says.\n"
    "scribomata-clip IN OUT.wav makes such a clip from a sound file (WAV, FLAC, Ogg\n"
    "Vorbis, Opus, MP3, AIFF and the other formats libsndfile reads).\n";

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

// The leading ':' makes a missing value come back as ':', apart from an unknown option.
constexpr const char* kShortOptions = ":hV";
constexpr option kLongOptions[] = {
    {"card", required_argument, nullptr, kCardOption},
    {"audio", required_argument, nullptr, kAudioOption},
    {"volume", required_argument, nullptr, kVolumeOption},
    {"clips", required_argument, nullptr, kClipsOption},
    {"window", no_argument, nullptr, kWindowOption},
    {"fullscreen", no_argument, nullptr, kFullscreenOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool AllDigits(const std::string& text, int base) {
  const auto is_digit = [base](unsigned char c) {
    return base == kHexBase ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Digits only (AllDigits holds); false when the value is above `highest`.
bool ValueAtMost(const std::string& digits, int base, unsigned highest, unsigned* value) {
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *value, base);
  return error == std::errc{} && end == digits.data() + digits.size() && *value <= highest;
}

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
  if (stat(host_path.c_str(), &status) != 0) {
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

ParseResult UsageError(const std::string& complaint) {
  return {ParseResult::Outcome::kUsageError, "scribomata: " + complaint + "\n" + kUsage};
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, Options* options) {
  // getopt_long keeps its place in globals: 0 starts it afresh, and it prints nothing itself.
  optind = 0;
  opterr = 0;
  std::string error;
  for (;;) {
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1)
      break;
    switch (code) {
      case 'h':
        return {ParseResult::Outcome::kExit, std::string(kUsage) + kHelp};
      case 'V':
        return {ParseResult::Outcome::kExit, "scribomata " SCRIBOMATA_VERSION "\n"};
      case kCardOption:
        if (!ParseCard(optarg, &options->card, &error))
          return UsageError(error);
        break;
      case kAudioOption:
        if (!host::ParseAudioChoice(optarg, &options->audio)) {
          return UsageError("--audio wants auto, none or wav:FILE, not '" + std::string(optarg) +
                            "'");
        }
        break;
      case kVolumeOption:
        if (!ParseVolume(optarg, &options->audio.volume_percent, &error))
          return UsageError(error);
        break;
      case kClipsOption:
        if (!ParseClipDir(optarg, &options->clip_dir, &error))
          return UsageError(error);
        break;
      case kWindowOption:
        options->window = true;
        break;
      case kFullscreenOption:
        options->window = true;
        options->fullscreen = true;
        break;
      default:
        return UsageError(RefusedOption(kLongOptions, code, optopt, argv[optind - 1]));
    }
  }
  if (optind < argc) {
    return UsageError("unexpected argument '" + std::string(argv[optind]) +
                      "' (the program takes options only)");
  }
  return {};
}

}  // namespace command_line
