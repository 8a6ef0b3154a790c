// The scribomata-clip program as a user runs it: what it writes, what it says, its status.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "support/audio_analysis.h"
#include "support/exec_arguments.h"
#include "support/file_conditions.h"
#include "support/headless_host.h"
#include "tools/sound_files.h"
#include "tools/wav_builder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::IsEmpty;
using testing_support::Bytes;
using testing_support::WavFileOf;
using testing_support::WavShape;

// Starts the real scribomata-clip binary in a child process and judges it by its exit status, its
// two output streams and the files it leaves. Each fixture owns a temporary directory, where
// inputs are built, the child records its output, and results are read back by relative name.
// RunClipTool is the path the tests share: it forks, redirects, optionally changes umask or user,
// executes, waits, then returns everything as a ToolRun. Fixtures derived from ClipToolTest
// prepare files in SetUp(), so a test starts from known bytes and can compare them afterwards.
struct ToolRun {
  // Stays -1 when the fork or the wait failed or a signal ended the program, so a crash cannot
  // pass for one of the exit statuses the tests expect.
  int status = -1;
  std::string out;
  std::string err;
};

// What the program runs under, apart from the test's own.
struct RunConditions {
  // Applied in the child only, so the test process keeps its own mask; without a value the child
  // inherits that one.
  std::optional<mode_t> umask;
  bool unprivileged = false;  // as root, it runs as nobody, whom permissions stop
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The program where nobody may run it: the build tree may lie under a home that only root
// may enter (a fresh clone in /root). A copy in a directory of its own, made once.
const std::string& BinaryForEveryone() {
  // A static local runs its initialiser once per test process, so later calls return the same path
  // without copying again.
  static const std::string path = [] {
    std::string directory = "/tmp/scribomata-clip-bin.XXXXXX";
    // mkdtemp() fills in the X's in place, so `directory` holds the real name afterwards. If it
    // fails, the binary in the build tree is used instead.
    if (mkdtemp(directory.data()) == nullptr)
      return std::string(SCRIBOMATA_CLIP_BINARY);
    const std::string copy = directory + "/scribomata-clip";
    std::error_code error;
    fs::copy_file(SCRIBOMATA_CLIP_BINARY, copy, error);
    // mkdtemp() makes the directory with mode 0700; others need its search permission before they
    // can execute the copy inside.
    fs::permissions(directory, fs::perms(0755), error);
    fs::permissions(copy, fs::perms(0755), error);
    // atexit() takes a plain function pointer, so the lambda may not capture anything and reaches
    // the name through static storage. The string is constructed before the handler is registered,
    // and is therefore destroyed only after the handler has run.
    static std::string made = directory;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return error ? std::string(SCRIBOMATA_CLIP_BINARY) : copy;
  }();
  return path;
}

// Runs the program in the current directory with `args`.
ToolRun RunClipTool(std::vector<std::string> args, const RunConditions& conditions = {}) {
  // Only root can change to another user. An ordinary user's run stays as it is, since permissions
  // already apply to it.
  const bool as_nobody = conditions.unprivileged && geteuid() == 0;
  // Resolved before the fork: a copy made in the child would be made anew for each run, and
  // _exit() skips the atexit() handler that removes it.
  args.insert(args.begin(), as_nobody ? BinaryForEveryone() : std::string(SCRIBOMATA_CLIP_BINARY));
  std::vector<char*> argv = testing_support::NullTerminated(args);
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before the umask and the user change, so that neither affects the capture files: the
    // descriptors stay usable after setuid() even where nobody could not open the files.
    // Truncating them keeps an earlier run's text out of this one's.
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (conditions.umask)
      umask(*conditions.umask);
    // The order matters: once setuid() has given up root, the process may no longer change its
    // groups. Any failure ends the child, so a test never goes on with root's rights by mistake.
    if (as_nobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    // Reached only when execv() failed. _exit() leaves without running the test process's exit
    // handlers or flushing its copied stdio buffers; 126 and 127 keep clear of the 0, 1 and 2 the
    // tests expect of the program.
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  // Waiting for the child comes before reading its output, so both files are complete when they
  // are read below.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  const auto text = [](const char* name) {
    const Bytes bytes = testing_support::ReadBytes(name);
    return std::string(bytes.begin(), bytes.end());
  };
  run.out = text("stdout.txt");
  run.err = text("stderr.txt");
  return run;
}

// Into the current directory, the test's own.
void WriteBytes(const std::string& name, const Bytes& bytes) {
  // Truncation lets a test write a shorter version over an existing file, as the cut-short cases
  // do. The stream closes on return, so the bytes are in the file before the program starts.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Interleaved levels of a 440 Hz sine at half of full scale, the same in each channel. Tone(22050,
// 44100, 2) gives 44100 values: half a second of stereo.
std::vector<double> Tone(std::size_t frames, std::uint32_t rate_hz, int channels) {
  std::vector<double> levels;
  for (std::size_t i = 0; i < frames; ++i) {
    const double level =
        0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate_hz);
    levels.insert(levels.end(), static_cast<std::size_t>(channels), level);
  }
  return levels;
}

class ClipToolTest : public ::testing::Test {
 protected:
  // A base class member, so it is constructed before the SetUp() of a derived fixture writes its
  // files.
  testing_support::TempDirectory dir_;
};

TEST_F(ClipToolTest, WritesTheClipAndSaysNothing) {
  const WavShape shape{.channels = 2, .rate_hz = 44100, .bits = 16};
  WriteBytes("in.wav", WavFileOf(shape, Tone(44100 / 2, 44100, 2)));

  const ToolRun run = RunClipTool({"in.wav", "101.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, IsEmpty());
  const auto wav = testing_support::ParseCanonicalWav(testing_support::ReadBytes("101.wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate_hz, 22050u);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->bits, 8);
  // Half a second at 22050 Hz is 11025 samples; the margin of 2 leaves room for rounding at the
  // ends of the rate conversion.
  EXPECT_NEAR(static_cast<double>(wav->data.size()), 22050 / 2.0, 2.0);
}

TEST_F(ClipToolTest, SaysWhereItCutALongSound) {
  const WavShape shape{.rate_hz = 48000, .bits = 24};
  // 48000 * 5 / 2 is 120000 frames, or 2.50 s at 48 kHz, which is the length the message must
  // give.
  WriteBytes("long.wav", WavFileOf(shape, Tone(48000 * 5 / 2, 48000, 1)));

  const ToolRun run = RunClipTool({"long.wav", "clip.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, ContainsRegex("^scribomata-clip: long.wav lasts 2.50 s, longer than a "
                                     "clip can be; clip.wav keeps its first 1.49 s"));
  // A 44-byte header and the most samples a clip holds. 32766 / 22050 is 1.486, hence the 1.49 s
  // in the message.
  EXPECT_EQ(fs::file_size("clip.wav"), 44u + 32766u);
}

TEST_F(ClipToolTest, SaysWhenTheFileEndsInsideItsSamples) {
  Bytes file = WavFileOf({.rate_hz = 22050, .bits = 16}, Tone(1000, 22050, 1));
  // 1000 mono frames of 16 bits take 2000 bytes; dropping the last 1000 leaves 500 frames while
  // the header still announces 1000. Source and clip share one rate, so 500 frames become 500
  // samples.
  file.resize(file.size() - 1000);
  WriteBytes("short.wav", file);

  const ToolRun run = RunClipTool({"short.wav", "clip.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "scribomata-clip: short.wav is cut short: its data chunk announces more samples than "
            "the file holds; the clip is made of the 500 frames there are\n");
  EXPECT_EQ(fs::file_size("clip.wav"), 44u + 500u);
}

// A FLAC file gives the clip its WAV file gives.
TEST_F(ClipToolTest, ReadsOtherFormatsThanWav) {
  WriteBytes("in.wav",
             WavFileOf({.channels = 2, .rate_hz = 44100, .bits = 16}, Tone(44100 / 2, 44100, 2)));
  ASSERT_TRUE(testing_support::SndfileConvert({}, "in.wav", "in.flac"))
      << testing_support::kNoSndfileConvert;

  // The two clips have different names so that both exist for the comparison byte by byte.
  const ToolRun from_wav = RunClipTool({"in.wav", "wav-clip.wav"});
  const ToolRun from_flac = RunClipTool({"in.flac", "flac-clip.wav"});

  EXPECT_EQ(from_flac.status, 0) << from_flac.err;
  EXPECT_THAT(from_flac.err, IsEmpty());
  EXPECT_EQ(from_wav.status, 0) << from_wav.err;
  EXPECT_EQ(testing_support::ReadBytes("flac-clip.wav"),
            testing_support::ReadBytes("wav-clip.wav"));
}

// Cut short, an AIFF file's data chunk says so as a WAV file's does; a FLAC file ends before
// the frames its header announces.
TEST_F(ClipToolTest, SaysWhenAFileOfAnotherFormatIsCutShort) {
  WriteBytes("in.wav", WavFileOf({.rate_hz = 22050, .bits = 16}, Tone(22050, 22050, 1)));
  for (const char* name : {"in.aiff", "in.flac"}) {
    ASSERT_TRUE(testing_support::SndfileConvert({}, "in.wav", name))
        << testing_support::kNoSndfileConvert;
    Bytes file = testing_support::ReadBytes(name);
    // The cut falls among the samples, leaving the header whole. How many frames survive depends
    // on the encoding, so the messages are matched with a number pattern and not an exact count.
    file.resize(file.size() * 2 / 3);
    WriteBytes(name, file);
  }

  const ToolRun aiff = RunClipTool({"in.aiff", "aiff-clip.wav"});
  const ToolRun flac = RunClipTool({"in.flac", "flac-clip.wav"});

  EXPECT_EQ(aiff.status, 0) << aiff.err;
  EXPECT_THAT(aiff.err, ContainsRegex("^scribomata-clip: in.aiff is cut short: its data chunk "
                                      "announces more samples than the file holds; the clip is "
                                      "made of the [0-9]+ frames there are\n$"));
  EXPECT_EQ(flac.status, 0) << flac.err;
  EXPECT_THAT(flac.err, ContainsRegex("^scribomata-clip: in.flac ends before the 22050 frames its "
                                      "header announces \\(it is cut short or damaged\\); the "
                                      "clip is made of the [0-9]+ frames there are\n$"));
  EXPECT_TRUE(testing_support::ParseCanonicalWav(testing_support::ReadBytes("flac-clip.wav")));
}

// The directory's entries, but for the run's stdout.txt and stderr.txt.
std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt")
      names.insert(name);
  }
  return names;
}

// Gives false for a file that is not a canonical WAV, such as the earlier_ bytes, so it tells a
// replaced file from a kept one. Accepted lengths are 11023 to 11027 samples.
bool IsHalfASecondClip(const Bytes& file) {
  const auto wav = testing_support::ParseCanonicalWav(file);
  return wav && wav->rate_hz == 22050 && wav->bits == 8 && wav->channels == 1 &&
         std::abs(static_cast<double>(wav->data.size()) - 22050 / 2.0) <= 2.0;
}

// OUT is replaced only by the whole clip: until the clip is written, the earlier OUT (and
// the input, which OUT may be) stay as they were, and no part of the clip is left behind.
class ClipReplacementTest : public ClipToolTest {
 protected:
  void SetUp() override {
    WriteBytes("in.wav", WavFileOf({.rate_hz = 44100, .bits = 16}, Tone(44100 / 2, 44100, 1)));
    // Read back before any run, as the reference for tests in which the input must survive
    // unchanged.
    input_ = testing_support::ReadBytes("in.wav");
  }

  // Less than the clip: a file cannot grow to hold it (as on a full disk).
  static constexpr std::uint64_t kFileSizeLimit = 4096;
  // No WAV file, and shorter than a WAV header, so it cannot be mistaken for a clip or the start
  // of one.
  const Bytes earlier_ = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i',
                          'e', 'r', ' ', 'c', 'l', 'i', 'p'};
  Bytes input_;
};

TEST_F(ClipReplacementTest, OutputMayBeTheInput) {
  // The clip takes the place of its own source, so this works only if the program no longer needs
  // the input when it replaces it.
  const ToolRun run = RunClipTool({"in.wav", "in.wav"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(IsHalfASecondClip(testing_support::ReadBytes("in.wav")));
  EXPECT_EQ(Entries("."), std::set<std::string>{"in.wav"});
}

TEST_F(ClipReplacementTest, InputThatIsTheOutputIsKeptWhenTheClipCannotBeWritten) {
  // Declared outside the block so that the result outlives the limit; the child must be started
  // while the limit is in force. The clip needs 44 + 11025 bytes, well above 4096, so writing
  // stops partway.
  ToolRun run;
  {
    const testing_support::FileSizeLimit limit(kFileSizeLimit);
    ASSERT_TRUE(limit.active());
    run = RunClipTool({"in.wav", "in.wav"});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "scribomata-clip: cannot write in.wav: File too large; nothing was changed\n");
  EXPECT_EQ(testing_support::ReadBytes("in.wav"), input_);
  EXPECT_EQ(Entries("."), std::set<std::string>{"in.wav"}) << "a part of the clip is left";
}

TEST_F(ClipReplacementTest, EarlierOutputIsKeptWhenTheClipCannotBeWritten) {
  WriteBytes("out.wav", earlier_);
  ToolRun run;
  {
    const testing_support::FileSizeLimit limit(kFileSizeLimit);
    ASSERT_TRUE(limit.active());
    run = RunClipTool({"in.wav", "out.wav"});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, ContainsRegex("^scribomata-clip: cannot write out.wav: File too large"));
  EXPECT_EQ(testing_support::ReadBytes("out.wav"), earlier_);
  EXPECT_EQ(Entries("."), (std::set<std::string>{"in.wav", "out.wav"}));
}

// A file system filled to the last byte (a tmpfs, which needs root to mount).
TEST_F(ClipReplacementTest, FullDiskLeavesTheEarlierOutputAndNoPartOfTheClip) {
  constexpr std::uint64_t kDiskBytes = 64 * std::uint64_t{1024};
  // The mount point has to exist before the file system is mounted on it.
  fs::create_directory("disk");
  const testing_support::SmallFileSystem disk(dir_.path() / "disk", kDiskBytes);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why_not();
  // Written before the disk is filled, as there would be no room for it afterwards. The input and
  // the capture files lie outside the small disk, so reading the sound and recording the message
  // still work.
  WriteBytes("disk/out.wav", earlier_);
  ASSERT_TRUE(disk.Fill("filler"));

  const ToolRun run = RunClipTool({"in.wav", "disk/out.wav"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "scribomata-clip: cannot write disk/out.wav: No space left on device; nothing was "
            "changed\n");
  EXPECT_EQ(testing_support::ReadBytes("disk/out.wav"), earlier_);
  EXPECT_EQ(Entries("disk"), (std::set<std::string>{"filler", "out.wav"}));
}

TEST_F(ClipReplacementTest, ClipKeepsTheEarlierFilesPermissionsOrTakesTheUmasks) {
  WriteBytes("earlier.wav", earlier_);
  // An unusual mode on purpose: a new file under umask 022 would get 0644, so 0604 afterwards can
  // only have been carried over from the earlier file.
  fs::permissions("earlier.wav", fs::perms(0604));

  EXPECT_EQ(RunClipTool({"in.wav", "earlier.wav"}, {.umask = 022}).status, 0);
  EXPECT_EQ(RunClipTool({"in.wav", "new.wav"}, {.umask = 027}).status, 0);

  EXPECT_TRUE(IsHalfASecondClip(testing_support::ReadBytes("earlier.wav")));
  EXPECT_EQ(fs::status("earlier.wav").permissions(), fs::perms(0604));
  // The usual 0666 for a new file less umask 027 is 0640.
  EXPECT_EQ(fs::status("new.wav").permissions(), fs::perms(0640));
}

// A file its owner made read-only is not replaced, as it would not be written in place.
TEST_F(ClipReplacementTest, ReadOnlyOutputIsRefused) {
  WriteBytes("out.wav", earlier_);
  fs::permissions("out.wav", fs::perms(0444));
  // Nobody, whom root's run becomes, may make files here but not write root's.
  fs::permissions(".", fs::perms::all);

  // Root bypasses permission bits, so the run must give up root for the mode to count. The
  // directory is open to all, so a rename over out.wav would succeed; the refusal has to come from
  // the file's own mode.
  const ToolRun run =
      RunClipTool({"in.wav", "out.wav"}, {.umask = std::nullopt, .unprivileged = true});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "scribomata-clip: cannot write out.wav: Permission denied; nothing was changed\n");
  EXPECT_EQ(testing_support::ReadBytes("out.wav"), earlier_);
  EXPECT_EQ(Entries("."), (std::set<std::string>{"in.wav", "out.wav"}));
}

// A link is replaced as named, by the clip; what it points to is left alone, the input too.
TEST_F(ClipReplacementTest, LinkIsReplacedAndWhatItPointsToKept) {
  WriteBytes("target.wav", earlier_);
  fs::create_symlink("target.wav", "link.wav");
  fs::create_symlink("in.wav", "to-input.wav");

  EXPECT_EQ(RunClipTool({"in.wav", "link.wav"}).status, 0);
  EXPECT_EQ(RunClipTool({"in.wav", "to-input.wav"}).status, 0);

  for (const char* link : {"link.wav", "to-input.wav"}) {
    // symlink_status() looks at the link itself. status() would follow it and report a regular
    // file even if the link had been left in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << link;
    EXPECT_TRUE(IsHalfASecondClip(testing_support::ReadBytes(link))) << link;
  }
  EXPECT_EQ(testing_support::ReadBytes("target.wav"), earlier_);
  EXPECT_EQ(testing_support::ReadBytes("in.wav"), input_);
}

// A device (here through a link) keeps nothing that could be lost and may not be replaced by
// a file: it is written to.
TEST_F(ClipReplacementTest, DeviceIsWrittenTo) {
  fs::create_symlink("/dev/null", "null.wav");

  const ToolRun run = RunClipTool({"in.wav", "null.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, IsEmpty());
  // The link must survive here, unlike a link to a regular file, and /dev/null must still be a
  // device: a run as root could otherwise have put a file in its place.
  EXPECT_TRUE(fs::is_symlink("null.wav"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Entries("."), (std::set<std::string>{"in.wav", "null.wav"}));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  // A regular expression searched for anywhere in the text. Cases that begin with ^ and end with $
  // pin the whole output; the others check one phrase.
  const char* message;  // on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// reports, in place of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

// ClipToolTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ClipToolFailureTest : public ClipToolTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    WriteBytes("good.wav", WavFileOf({.rate_hz = 22050, .bits = 8}, Tone(100, 22050, 1)));
    WriteBytes("text.wav", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '\n', '\n'});
    // A format tag of 2 with 4 bits and no samples: recognised as a WAV file, yet refused for its
    // 'fmt ' chunk, which sets it apart from text.wav, refused as no sound file at all.
    WriteBytes("adpcm.wav", WavFileOf({.tag = 2, .rate_hz = 22050, .bits = 4}, {}));
    // Serves as the input in one case and as the output in another.
    fs::create_directory("folder");
  }
};

TEST_P(ClipToolFailureTest, SaysWhatIsWrongWithItsStatus) {
  const FailureCase& c = GetParam();
  const ToolRun run = RunClipTool(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_THAT(run.err, ContainsRegex(c.message));
  // SetUp() makes no out.wav, so if the file exists the failed run created it.
  EXPECT_FALSE(fs::exists("out.wav")) << "nothing is written after a failure";
}

// Status 1 goes with files that cannot be read, converted or written, 2 with a wrong command line,
// which also prints the usage. The closing lambda makes each case's name the test's suffix, as in
// .../Missing, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ClipToolFailureTest,
    ::testing::Values(
        FailureCase{"Missing",
                    {"gone.wav", "out.wav"},
                    1,
                    "^scribomata-clip: cannot read gone.wav: No such file or directory\n$"},
        FailureCase{"Directory", {"folder", "out.wav"}, 1, "cannot read folder: it is a directory"},
        FailureCase{"NotAWavFile",
                    {"text.wav", "out.wav"},
                    1,
                    "^scribomata-clip: cannot convert text.wav: it is not a sound file of a format "
                    "libsndfile reads \\(such as WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3\\)\n$"},
        FailureCase{"Malformed",
                    {"adpcm.wav", "out.wav"},
                    1,
                    "^scribomata-clip: cannot convert adpcm.wav: libsndfile cannot read it "
                    "\\(Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk\\)\n$"},
        FailureCase{"UnwritableOutput",
                    {"good.wav", "nowhere/out.wav"},
                    1,
                    "^scribomata-clip: cannot write nowhere/out.wav: No such file or directory; "
                    "nothing was changed\n$"},
        FailureCase{
            "OutputIsADirectory",
            {"good.wav", "folder"},
            1,
            "^scribomata-clip: cannot write folder: Is a directory; nothing was changed\n$"},
        FailureCase{"NoArguments",
                    {},
                    2,
                    "^scribomata-clip: the sound file to read and the clip to write are missing\n"
                    "Usage: "},
        FailureCase{"OneArgument",
                    {"good.wav"},
                    2,
                    "^scribomata-clip: the clip to write is missing \\(after good.wav\\)\n"
                    "Usage: scribomata-clip IN OUT.wav"},
        FailureCase{"ThreeArguments",
                    {"good.wav", "out.wav", "x.wav"},
                    2,
                    "^scribomata-clip: unexpected argument 'x.wav' \\(it takes the sound file to "
                    "read and the clip to write only\\)\nUsage: "},
        FailureCase{"UnknownOption",
                    {"--loud", "good.wav", "out.wav"},
                    2,
                    "^scribomata-clip: unknown option '--loud'\nUsage: "},
        FailureCase{"UnknownShortOption", {"-q", "good.wav", "out.wav"}, 2, "unknown option '-q'"},
        // Known options given a value they do not take are named as the options they are.
        FailureCase{"HelpWithValue",
                    {"--help=all", "good.wav", "out.wav"},
                    2,
                    "^scribomata-clip: --help takes no value\nUsage: "},
        FailureCase{"AbbreviatedVersionWithValue",
                    {"--vers=1", "good.wav", "out.wav"},
                    2,
                    "^scribomata-clip: --version takes no value\nUsage: "}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  const char* text;  // on standard output
};

void PrintTo(const InfoCase& c, std::ostream* out) {
  *out << c.name;
}

// Needs no sound files: these options must succeed without an input or an output.
class ClipToolInfoTest : public ClipToolTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ClipToolInfoTest, PrintsAndSucceeds) {
  const ToolRun run = RunClipTool(GetParam().args);
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, ContainsRegex(GetParam().text));
  EXPECT_THAT(run.err, IsEmpty());
}

// The help patterns include a line break of the text, so rewrapping the help can fail a case.
// "--vers" checks that an unambiguous prefix is accepted for the long option.
INSTANTIATE_TEST_SUITE_P(
    Options, ClipToolInfoTest,
    ::testing::Values(
        InfoCase{"Help", {"--help"}, "^Usage: scribomata-clip IN OUT.wav\n"},
        InfoCase{"HelpShort", {"-h"}, "32,766 samples"},
        InfoCase{"HelpNamesTheFormats", {"--help"}, "8, 16, 24 or 32 bits"},
        InfoCase{"HelpNamesOtherFormats", {"--help"}, "AIFF, FLAC,\nOgg Vorbis, Opus, MP3"},
        InfoCase{"Version", {"--version"}, "^scribomata-clip [0-9]+\\.[0-9]+\\.[0-9]+\n$"},
        InfoCase{"VersionShort", {"-V"}, "^scribomata-clip [0-9]"},
        InfoCase{"VersionAbbreviated", {"--vers"}, "^scribomata-clip [0-9]"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

}  // namespace
