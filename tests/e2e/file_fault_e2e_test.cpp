// The real program in a terminal when its files fail it: the transcript on a full disk, a
// directory or a device in its place, a current directory it may not write, a spoiled cue
// clip. It reports what the failure table says and goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_copy.h"
#include "e2e/program_options.h"
#include "support/audio_analysis.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FileFaultE2eTest : public ::testing::Test {
 protected:
  void StartProgram(const PtyOptions& options) {
    ASSERT_TRUE(session_.Start(options)) << session_.error();
    ASSERT_TRUE(Shows(session_, ColourMenu()));
  }

  // Colour 12 and the first key of a new text: the transcript is created.
  void StartText() {
    session_.Send("12");
    ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
    session_.Send("a");
  }

  // The trap's line stands where the text would have begun, below the colour menu.
  ::testing::AssertionResult ShowsFailureInTheMenu(const std::string& message) {
    return Shows(session_,
                 ColourMenu().Blank(3, 3).Row(4, "Error: " + message).Blank(5, kLastPrintRow));
  }

  void ExpectCleanExit() {
    session_.Send(keys::kEsc);
    ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
    EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
  }

  TempDirectory dir_;
  PtySession session_;
};

// The disk fills while the text is typed (here no file may grow beyond the colour line and
// six keys): what fitted is in the file, the failure is reported, and the next text keeps
// it and begins afresh.
TEST_F(FileFaultE2eTest, DiskFullIsReportedAndANewTranscriptWorksAfterwards) {
  PtyOptions options = ProgramOptions({"--audio=none"}, {}, dir_.path());
  options.file_size_limit = std::string(kColourLine).size() + 6;
  StartProgram(options);
  StartText();
  session_.Send("bcdefg");
  ASSERT_TRUE(Shows(
      session_, ColourMenu().Blank(3, 3).Row(4, "abcdefError: Disk full").Blank(5, kLastPrintRow)));
  EXPECT_EQ(dir_.ReadFile(kTranscript), std::string(kColourLine) + "abcdef");

  session_.Send("3");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, "Color 3. Write a text to continue.")));
  session_.Send("xy@");
  ASSERT_TRUE(Shows(session_, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 3\r\nxy");
  EXPECT_EQ(dir_.ReadFile("PRINTCOL.001"), std::string(kColourLine) + "abcdef");
  EXPECT_THAT(Entries(dir_.path()), ElementsAre("PRINTCOL.001", kTranscript));
  ExpectCleanExit();
}

struct NonFileCase {
  const char* name;
  const char* device;  // nullptr: a directory
};

void PrintTo(const NonFileCase& c, std::ostream* out) {
  *out << c.name;
}

class NonFileTranscriptE2eTest : public FileFaultE2eTest,
                                 public ::testing::WithParamInterface<NonFileCase> {};

// Neither a directory nor a device is a transcript: /dev/zero would keep the load busy for
// good, /dev/null would swallow the text.
TEST_P(NonFileTranscriptE2eTest, CannotBeWrittenOrLoaded) {
  const NonFileCase& c = GetParam();
  const fs::path transcript = dir_.path() / kTranscript;
  if (c.device == nullptr) {
    fs::create_directory(transcript);
  } else {
    fs::create_symlink(c.device, transcript);
  }
  StartProgram(ProgramOptions({"--audio=none"}, {}, dir_.path()));
  StartText();
  ASSERT_TRUE(ShowsFailureInTheMenu("Path/File access error"));

  // The loader reports on the menu's message row.
  session_.Send("L");
  ASSERT_TRUE(Shows(session_, ColourMenu().Row(3, "Error: Path/File access error")));
  if (c.device == nullptr) {
    EXPECT_TRUE(fs::is_directory(transcript));
    EXPECT_THAT(Entries(transcript), IsEmpty());
  } else {
    EXPECT_EQ(fs::read_symlink(transcript), c.device);
  }
  EXPECT_THAT(Entries(dir_.path()), ElementsAre(kTranscript));
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Transcripts, NonFileTranscriptE2eTest,
                         ::testing::Values(NonFileCase{"Directory", nullptr},
                                           NonFileCase{"Zero", "/dev/zero"},
                                           NonFileCase{"Null", "/dev/null"}),
                         [](const ::testing::TestParamInfo<NonFileCase>& info) {
                           return info.param.name;
                         });

TEST_F(FileFaultE2eTest, CurrentDirectoryThatCannotBeWritten) {
  // The directories above must let the other user through; the working one is read-only.
  OpenToEveryone(dir_.path());
  const fs::path program = CopyProgram(dir_.path() / "program");
  const fs::path work = dir_.path() / "work";
  fs::create_directory(work);
  fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  PtyOptions options = ProgramOptions({"--audio=none"}, {}, work.string());
  options.program = program.string();
  RunAsUnprivilegedUser(&options);
  if (!session_.Start(options)) {
    ASSERT_TRUE(options.user) << session_.error();
    GTEST_SKIP() << "cannot run the program as another user: " << session_.error();
  }
  ASSERT_TRUE(Shows(session_, ColourMenu()));
  StartText();
  ASSERT_TRUE(ShowsFailureInTheMenu("Path/File access error"));
  EXPECT_THAT(Entries(work), IsEmpty());
  EXPECT_THAT(Entries(dir_.path()), ElementsAre("program", "work"));
  EXPECT_THAT(Entries(program.parent_path()),
              ElementsAre(kKeyClip, kReturnClip, program.filename().string()));
  ExpectCleanExit();
}

// A clip plays from this offset on: the last byte of its header is its first sample.
constexpr std::size_t kFirstPlayedByte = 43;

enum class ClipSpoil { kDirectory, kUnreadable };

struct ClipCase {
  const char* name;
  const char* clip;
  ClipSpoil spoil;
  const char* played;  // the clip still heard
  int plays;           // for the keys a, b, Enter, c
};

void PrintTo(const ClipCase& c, std::ostream* out) {
  *out << c.name;
}

class ClipFaultE2eTest : public ::testing::TestWithParam<ClipCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

// What the card played is recorded: the spoiled clip is silent, the other one plays whole.
TEST_P(ClipFaultE2eTest, TypingGoesOnSilentlyWithoutAWord) {
  const ClipCase& c = GetParam();
  OpenToEveryone(dir_.path());
  const fs::path program = CopyProgram(dir_.path() / "program");
  const fs::path clip = program.parent_path() / c.clip;
  const fs::path work = dir_.path() / "work";
  fs::create_directory(work);
  fs::permissions(work, fs::perms::all);
  PtyOptions options = ProgramOptions({"--audio=wav:cues.wav"}, {}, work.string());
  options.program = program.string();
  if (c.spoil == ClipSpoil::kDirectory) {
    fs::remove(clip);
    fs::create_directory(clip);
  } else {
    fs::permissions(clip, fs::perms::none);
    RunAsUnprivilegedUser(&options);
  }
  if (!session_.Start(options)) {
    ASSERT_TRUE(options.user) << session_.error();
    GTEST_SKIP() << "cannot run the program as another user: " << session_.error();
  }

  ASSERT_TRUE(Shows(session_, ColourMenu()));
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
  session_.Send("ab\rc");
  ASSERT_TRUE(Shows(session_, ExpectedScreen()
                                  .Row(1, kTitle)
                                  .Row(2, kTypingStatus)
                                  .Blank(3, 3)
                                  .Row(4, "ab")
                                  .Row(5, "c_")
                                  .Blank(6, kLastPrintRow)
                                  .Cursor(5, 2)));
  session_.Send(keys::kEsc);
  ASSERT_TRUE(Shows(session_, ExpectedScreen()
                                  .Row(1, kTitle)
                                  .Row(2, kViewerStatus)
                                  .Row(3, "ab")
                                  .Row(4, "c")
                                  .Blank(5, kLastPrintRow)));
  session_.Send(keys::kEsc);
  ASSERT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
  EXPECT_EQ(ReadWhole(work / kTranscript), "COLOR 12\r\nab\r\nc");

  const std::optional<Wav> recorded = ParseCanonicalWav(ReadBytes((work / "cues.wav").string()));
  ASSERT_TRUE(recorded);
  const std::string heard = ShippedClip(c.played).substr(kFirstPlayedByte);
  std::string expected;
  for (int i = 0; i < c.plays; ++i)
    expected += heard;
  const std::string played(recorded->data.begin(), recorded->data.end());
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected) << "the recording is not the clip played whole";
  EXPECT_THAT(Entries(clip.parent_path()),
              ElementsAre(kKeyClip, kReturnClip, program.filename().string()));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ClipFaultE2eTest,
    ::testing::Values(
        ClipCase{"KeyClipIsADirectory", kKeyClip, ClipSpoil::kDirectory, kReturnClip, 1},
        ClipCase{"KeyClipUnreadable", kKeyClip, ClipSpoil::kUnreadable, kReturnClip, 1},
        ClipCase{"ReturnClipIsADirectory", kReturnClip, ClipSpoil::kDirectory, kKeyClip, 3},
        ClipCase{"ReturnClipUnreadable", kReturnClip, ClipSpoil::kUnreadable, kKeyClip, 3}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

}  // namespace
}  // namespace testing_support
