// The scribomata-clip program as a user runs it: what it writes, what it says, its status.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "support/audio_analysis.h"
#include "support/exec_arguments.h"
#include "support/headless_host.h"
#include "tools/wav_builder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::IsEmpty;
using testing_support::Bytes;
using testing_support::WavFileOf;
using testing_support::WavShape;

struct ToolRun {
  // Stays -1 when the fork fails or a signal ends the program, so such a run matches none of the
  // expected statuses.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in the current directory with `args`.
ToolRun RunClipTool(std::vector<std::string> args) {
  args.insert(args.begin(), SCRIBOMATA_CLIP_BINARY);
  // Prepared before the fork, so that the child makes nothing but system calls until the program
  // takes its place.
  std::vector<char*> argv = testing_support::NullTerminated(args);
  const pid_t pid = fork();
  if (pid == 0) {
    // Two files keep the streams apart, since tests expect one to be empty while the other has
    // text. O_TRUNC drops what an earlier run in the same directory left.
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
    // test process and keeps the child from running on into the tests; 127 is the shell's status
    // for a command not found.
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  // waitpid blocks until the program has ended, so both files are complete when they are read
  // below. The exit status has a meaning only after WIFEXITED.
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
  // The stream is closed when the function returns, so the bytes are in the file before a program
  // is started to read it.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Takes a count of frames, not of values: the result has `frames` times `channels` levels. All
// channels carry the same level, so mixing them to mono leaves the tone at 0.5.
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
  // Constructed before SetUp and the test body run, so the relative names that they write and pass
  // to the program belong to this test alone.
  testing_support::TempDirectory dir_;
};

TEST_F(ClipToolTest, WritesTheClipAndSaysNothing) {
  const WavShape shape{.channels = 2, .rate_hz = 44100, .bits = 16};
  // 22,050 frames at 44,100 Hz last half a second, which is 11,025 samples at the clip's rate; an
  // even count can be at best one away, hence the tolerance below.
  WriteBytes("in.wav", WavFileOf(shape, Tone(44100 / 2, 44100, 2)));

  const ToolRun run = RunClipTool({"in.wav", "101.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, IsEmpty());
  const auto wav = testing_support::ParseCanonicalWav(testing_support::ReadBytes("101.wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate_hz, 22050u);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->bits, 8);
  EXPECT_NEAR(static_cast<double>(wav->data.size()), 22050 / 2.0, 2.0);
}

TEST_F(ClipToolTest, SaysWhereItCutALongSound) {
  const WavShape shape{.rate_hz = 48000, .bits = 24};
  // 120,000 frames at 48,000 Hz, the 2.50 s of the message.
  WriteBytes("long.wav", WavFileOf(shape, Tone(48000 * 5 / 2, 48000, 1)));

  const ToolRun run = RunClipTool({"long.wav", "clip.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  // 32,766 samples at 22,050 Hz last 1.486 s, rounded to 1.49. Cutting is a notice and not a
  // failure: the status stays 0 and the clip is written.
  EXPECT_THAT(run.err, ContainsRegex("^scribomata-clip: long.wav lasts 2.50 s, longer than a "
                                     "clip can be; clip.wav keeps its first 1.49 s"));
  EXPECT_EQ(fs::file_size("clip.wav"), 44u + 32766u);
}

TEST_F(ClipToolTest, SaysWhenTheFileEndsInsideItsSamples) {
  Bytes file = WavFileOf({.rate_hz = 22050, .bits = 16}, Tone(1000, 22050, 1));
  // The 1000 frames take 2000 bytes, so half of them are gone and 500 whole frames are left. That
  // count is even and the rate is the clip's, so the clip has exactly 500 samples.
  file.resize(file.size() - 1000);
  WriteBytes("short.wav", file);

  const ToolRun run = RunClipTool({"short.wav", "clip.wav"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, ContainsRegex("short.wav ends inside its samples; the 500 frames there"));
  EXPECT_EQ(fs::file_size("clip.wav"), 44u + 500u);
}

// Status 1 stands for a file that cannot be read, converted or written, 2 for a wrong command
// line. `message` is a regular expression: one that runs from ^ to \n$ allows no other output
// around it.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;  // on standard error
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

// WithParamInterface adds the parameter to a fixture that is already a Test; TestWithParam would
// bring in Test a second time.
class ClipToolFailureTest : public ClipToolTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    // A file that converts, so the cases that use it fail for their arguments or their output
    // path.
    WriteBytes("good.wav", WavFileOf({.rate_hz = 22050, .bits = 8}, Tone(100, 22050, 1)));
    // Twelve bytes, as long as a RIFF header with its form type, so the content and not the length
    // must give it away.
    WriteBytes("text.wav", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '\n', '\n'});
    // Has no samples either, yet the expected message speaks of compression: the format has to be
    // judged before the emptiness.
    WriteBytes("adpcm.wav", WavFileOf({.tag = 2, .rate_hz = 22050, .bits = 4}, {}));
    fs::create_directory("folder");
  }
};

TEST_P(ClipToolFailureTest, SaysWhatIsWrongWithItsStatus) {
  const FailureCase& c = GetParam();
  const ToolRun run = RunClipTool(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_THAT(run.err, ContainsRegex(c.message));
  // The cases that name an output file in the test's directory call it out.wav, so this one name
  // is enough to look for.
  EXPECT_FALSE(fs::exists("out.wav")) << "nothing is written after a failure";
}

// Linux lets a directory be opened for reading, so that case expects a message of its own and not
// the system's text for a failed open. The option cases pass two good file names as well, which
// leaves the option as the one thing wrong.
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
                    "^scribomata-clip: cannot convert text.wav: it is not a WAV file\n$"},
        FailureCase{"Compressed",
                    {"adpcm.wav", "out.wav"},
                    1,
                    "cannot convert adpcm.wav: its samples are compressed"},
        FailureCase{"UnwritableOutput",
                    {"good.wav", "nowhere/out.wav"},
                    1,
                    "cannot write nowhere/out.wav: No such file or directory"},
        FailureCase{
            "NoArguments", {}, 2, "wants the WAV file to read and the clip to write\nUsage: "},
        FailureCase{"OneArgument", {"good.wav"}, 2, "Usage: scribomata-clip IN.wav OUT.wav"},
        FailureCase{"ThreeArguments", {"good.wav", "out.wav", "x.wav"}, 2, "Usage: "},
        FailureCase{"UnknownOption",
                    {"--loud", "good.wav", "out.wav"},
                    2,
                    "^scribomata-clip: unknown option '--loud'\nUsage: "},
        FailureCase{"UnknownShortOption", {"-q", "good.wav", "out.wav"}, 2, "unknown option '-q'"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  const char* text;  // on standard output
};

void PrintTo(const InfoCase& c, std::ostream* out) {
  *out << c.name;
}

class ClipToolInfoTest : public ClipToolTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ClipToolInfoTest, PrintsAndSucceeds) {
  const ToolRun run = RunClipTool(GetParam().args);
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, ContainsRegex(GetParam().text));
  // Asked for, the usage text goes to standard output. After a mistake it goes to standard error,
  // as the failure cases above expect.
  EXPECT_THAT(run.err, IsEmpty());
}

// The figure 32,766 is the clip's largest sample count, so the help text has to change along with
// that limit. The doubled backslashes reach the expression as \. and match real dots: the long
// option must print the name, three numbers and a newline, and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Options, ClipToolInfoTest,
    ::testing::Values(InfoCase{"Help", {"--help"}, "^Usage: scribomata-clip IN.wav OUT.wav\n"},
                      InfoCase{"HelpShort", {"-h"}, "32,766 samples"},
                      InfoCase{"HelpNamesTheFormats", {"--help"}, "8, 16, 24 or 32 bits"},
                      InfoCase{
                          "Version", {"--version"}, "^scribomata-clip [0-9]+\\.[0-9]+\\.[0-9]+\n$"},
                      InfoCase{"VersionShort", {"-V"}, "^scribomata-clip [0-9]"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

}  // namespace
