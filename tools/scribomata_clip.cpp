// scribomata-clip IN OUT.wav: makes a cue clip for scribomata from a sound file.

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "option_refusal.h"
#include "tools/atomic_file.h"
#include "tools/clip_converter.h"
#include "tools/sound_reader.h"

namespace {

constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;

constexpr const char* kUsage =
    "Usage: scribomata-clip IN OUT.wav\n"
    "       scribomata-clip -h|--help|-V|--version\n";

constexpr const char* kHelp =
    "Makes a cue clip for scribomata from a sound file.\n"
    "\n"
    "IN: any sound file libsndfile reads, at any rate, with any number of channels:\n"
    "WAV (PCM samples of 8, 16, 24 or 32 bits, floating point of 32 or 64 bits,\n"
    "A-law, mu-law or ADPCM; WAVE_FORMAT_EXTENSIBLE, RF64 and Wave64 too), AIFF, FLAC,\n"
    "Ogg Vorbis, Opus, MP3, CAF, AU and the rest.\n"
    "OUT.wav: mono, 22,050 Hz, 8-bit unsigned, with a 44-byte header: what the\n"
    "program's card plays from byte 43 on. A clip holds 32,766 samples (1.49 s) at\n"
    "most; a longer sound is cut there, with a 5 ms fade, and the cut is reported.\n"
    "\n"
    "Name the clips 101.wav (each key) and 102.wav (Enter) and run\n"
    "scribomata --clips=DIR with the directory that holds them.\n"
    "\n"
    "  -h, --help     this text\n"
    "  -V, --version  the program's version\n"
    "Exit status: 0 when the clip is written, 1 when it cannot be, 2 for a bad command line.\n";

// With a null flag, getopt_long returns the last field, so a long option yields the same code as
// its letter. The zeroed entry ends the table.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Returns the exit status, so that a caller can report and leave in a single return statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "scribomata-clip: %s\n", message.c_str());
  return kFailureStatus;
}

int UsageError(const std::string& complaint) {
  std::fprintf(stderr, "scribomata-clip: %s\n%s", complaint.c_str(), kUsage);
  return kUsageStatus;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// What the clip leaves out of the sound, said once the clip is written.
std::vector<std::string> Notes(const std::string& in_path, const std::string& out_path,
                               const clip_tool::SoundReader& reader, const clip_tool::Clip& clip) {
  // The first two notes exclude each other: when the data chunk is cut short, `frames` already
  // counts only the frames present. The note on a cut clip can join either of them.
  const clip_tool::SoundLayout& layout = reader.layout();
  std::vector<std::string> notes;
  if (layout.data_cut_short) {
    notes.push_back(in_path +
                    " is cut short: its data chunk announces more samples than the file holds;"
                    " the clip is made of the " +
                    std::to_string(layout.frames) + " frames there are");
  } else if (reader.at_end() && reader.frames_read() < layout.frames) {
    notes.push_back(in_path + " ends before the " + std::to_string(layout.frames) +
                    " frames its header announces (it is cut short or damaged); the clip is made "
                    "of the " +
                    std::to_string(reader.frames_read()) + " frames there are");
  }
  if (clip.cut) {
    // The division is done in double to keep the fraction: 66,150 frames at 44,100 Hz give 1.50 s,
    // not 1.
    const double source = static_cast<double>(layout.frames) / layout.rate_hz;
    const double kept = static_cast<double>(clip_tool::kMaxClipSamples) / clip_tool::kClipRateHz;
    notes.push_back(in_path + " lasts " + Seconds(source) + ", longer than a clip can be; " +
                    out_path + " keeps its first " + Seconds(kept) + " (" +
                    std::to_string(clip_tool::kMaxClipSamples) + " samples), faded out at the end");
  }
  return notes;
}

// The input is read, as far as the clip needs it, before the clip is written, and OUT is
// replaced only by the complete clip: OUT may be IN.
int Convert(const std::string& in_path, const std::string& out_path) {
  // The error code overload does not throw. If the path cannot be examined the test is simply
  // false, and opening the file below reports the reason.
  std::error_code ignored;
  if (std::filesystem::is_directory(in_path, ignored))
    return Fail("cannot read " + in_path + ": it is a directory");
  // The reader keeps a reference to this stream, so the stream is declared first and outlives it.
  std::ifstream in(in_path, std::ios::binary);
  if (!in)
    return Fail("cannot read " + in_path + ": " + std::strerror(errno));
  std::string error;
  const std::unique_ptr<clip_tool::SoundReader> reader = clip_tool::SoundReader::Open(in, &error);
  if (!reader)
    return Fail("cannot convert " + in_path + ": " + error);
  clip_tool::Clip clip;
  // A failure here returns before anything is written, so an existing OUT stays as it was.
  if (!clip_tool::ConvertToClip(*reader, &clip)) {
    return Fail("cannot read the samples of " + in_path +
                ": reading failed before their end (a fault of the disk)");
  }
  const std::vector<std::uint8_t> file = clip_tool::ClipFile(clip);
  const tools::FileWriteResult written = tools::WriteFileAtomically(
      out_path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  // This test comes before the one on `error` alone, because an error can also be set when the
  // clip is in place. The reassurance is left out for a direct write.
  if (!written.in_place) {
    return Fail("cannot write " + out_path + ": " + written.error.message() +
                (written.direct ? "" : "; nothing was changed"));
  }
  // The clip is in place but may not last, so the exit status is still a failure and the notes are
  // not printed.
  if (written.error) {
    return Fail(out_path + " is written, but its directory cannot be synced to the disk (" +
                written.error.message() + "); a crash now may still lose it");
  }
  // Notes go to stderr and leave the status at 0, since the clip has been written.
  for (const std::string& note : Notes(in_path, out_path, *reader, clip))
    std::fprintf(stderr, "scribomata-clip: %s\n", note.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Silences getopt's own messages, so a bad option is reported once, through UsageError.
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, "hV", kLongOptions, nullptr);
    if (code == -1)
      break;
    switch (code) {
      // Help and version act as soon as they are met: `-h` before a bad option still prints the
      // help and returns 0.
      case 'h':
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        // The literals are joined by the compiler, so SCRIBOMATA_VERSION has to be defined as a
        // string literal.
        std::puts("scribomata-clip " SCRIBOMATA_VERSION);
        return 0;
      default:
        return UsageError(
            command_line::RefusedOption(kLongOptions, code, optopt, argv[optind - 1]));
    }
  }
  // After the loop `optind` is the index of the first argument that is no option. With
  // `scribomata-clip a.flac 101.wav`, argc is 3 and optind is 1, which leaves 2.
  const int arguments = argc - optind;
  if (arguments == 0)
    return UsageError("the sound file to read and the clip to write are missing");
  if (arguments == 1)
    return UsageError("the clip to write is missing (after " + std::string(argv[optind]) + ")");
  // The two expected paths are at optind and optind + 1, so the first surplus argument is at
  // optind + 2.
  if (arguments > 2) {
    return UsageError("unexpected argument '" + std::string(argv[optind + 2]) +
                      "' (it takes the sound file to read and the clip to write only)");
  }
  return Convert(argv[optind], argv[optind + 1]);
}
