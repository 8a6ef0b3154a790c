// The real program and the files it shares: two copies in one directory, the earlier texts
// a new one keeps (also those other tools saved, and on a file system without an exclusive
// rename or hard links), and clips in a directory whose name holds a backslash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "support/shim/file_calls.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
namespace file_calls = testing_support::file_calls;
using ::testing::ElementsAre;

constexpr const char* kKept = "PRINTCOL.001";

::testing::AssertionResult ShowsPrompt(PtySession& session, const std::string& colour) {
  return Shows(session, ExpectedScreen().Row(3, "Color " + colour + ". Write a text to continue."));
}

void ExpectCleanExit(PtySession& session) {
  session.Send(keys::kEsc);
  ASSERT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();
}

// While one copy writes the transcript, the other may view it but not replace, keep or
// continue it; once the first has finished, the second's new text keeps the first's.
TEST(SharedFilesE2eTest, TwoCopiesInOneDirectoryNeverWriteOneTranscript) {
  TempDirectory dir;
  PtySession first;
  PtySession second;
  for (PtySession* session : {&first, &second}) {
    ASSERT_TRUE(session->Start(ProgramOptions({"--audio=none"}, {}, dir.path())))
        << session->error();
    ASSERT_TRUE(Shows(*session, ColourMenu()));
  }
  first.Send("12");
  ASSERT_TRUE(ShowsPrompt(first, "12"));
  first.Send("ab");
  ASSERT_TRUE(Shows(first, ExpectedScreen().Row(2, kTypingStatus).Row(4, "ab_")));

  second.Send("3");
  ASSERT_TRUE(ShowsPrompt(second, "3"));
  second.Send("x");
  ASSERT_TRUE(Shows(second, ColourMenu().Row(4, "Error: Permission denied")));
  EXPECT_EQ(dir.ReadFile(kTranscript), std::string(kColourLine) + "ab");

  // The viewer reads what the first copy has written so far; its append is refused.
  second.Send("L");
  ASSERT_TRUE(Shows(second, ExpectedScreen().Row(2, kViewerStatus).Row(3, "ab").Blank(4, 24)));
  second.Send("C");
  ASSERT_TRUE(Shows(second, ColourMenu().Row(3, "Error: Permission denied")));

  first.Send("c@");
  ASSERT_TRUE(Shows(first, ColourMenu().Blank(3, kLastPrintRow)));
  second.Send("5");
  ASSERT_TRUE(ShowsPrompt(second, "5"));
  second.Send("y@");
  ASSERT_TRUE(Shows(second, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir.ReadFile(kTranscript), "COLOR 5\r\ny");
  EXPECT_EQ(dir.ReadFile(kKept), std::string(kColourLine) + "abc");
  EXPECT_THAT(Entries(dir.path()), ElementsAre(kKept, kTranscript));
  ExpectCleanExit(first);
  ExpectCleanExit(second);
}

// A transcript saved by an editor or another tool with LF line ends reads as one long line;
// a new text keeps it all the same.
TEST(SharedFilesE2eTest, NewTextKeepsATranscriptWithLfLineEnds) {
  TempDirectory dir;
  const std::string earlier = "COLOR 5\nmy chapter one\nit was a dark and stormy night\n";
  dir.WriteFile(kTranscript, earlier);
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--audio=none"}, {}, dir.path()))) << session.error();
  ASSERT_TRUE(Shows(session, ColourMenu()));
  session.Send("3");
  ASSERT_TRUE(ShowsPrompt(session, "3"));
  session.Send("x@");
  ASSERT_TRUE(Shows(session, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir.ReadFile(kKept), earlier);
  EXPECT_EQ(dir.ReadFile(kTranscript), "COLOR 3\r\nx");
  EXPECT_THAT(Entries(dir.path()), ElementsAre(kKept, kTranscript));
  ExpectCleanExit(session);
}

struct NoLinksCase {
  const char* name;
  bool first_number_taken;  // PRINTCOL.001 is there already, not the program's
  const char* kept_as;
};

void PrintTo(const NoLinksCase& c, std::ostream* out) {
  *out << c.name;
}

class NoLinksE2eTest : public ::testing::TestWithParam<NoLinksCase> {};

// The program on a file system where renameat2 refuses RENAME_NOREPLACE (EINVAL) and link
// refuses to make a second name (EPERM), as some FUSE and network mounts do: a new text
// still keeps the earlier one, under the next free number, and replaces no file.
TEST_P(NoLinksE2eTest, NewTextKeepsTheEarlierOne) {
  const NoLinksCase& c = GetParam();
  ASSERT_TRUE(fs::exists(SCRIBOMATA_FILE_CALL_SHIM));
  TempDirectory dir;
  const std::string earlier = std::string(kColourLine) + "old text\r\nits last line";
  dir.WriteFile(kTranscript, earlier);
  if (c.first_number_taken)
    dir.WriteFile(kKept, "not ours");
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  // The shim comes before the sanitizers' runtime, which would refuse to start otherwise.
  const std::string asan_options =
      std::string("ASAN_OPTIONS=") + (sanitizer_options != nullptr ? sanitizer_options : "") +
      (sanitizer_options != nullptr && *sanitizer_options != '\0' ? ":" : "") +
      "verify_asan_link_order=0";
  PtyOptions options =
      ProgramOptions({"--audio=none"},
                     {std::string("LD_PRELOAD=") + SCRIBOMATA_FILE_CALL_SHIM,
                      std::string(file_calls::kFaultsVariable) + "=" +
                          file_calls::kNoExclusiveRename + "," + file_calls::kNoHardLinks,
                      asan_options},
                     dir.path());
  PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(Shows(session, ColourMenu()));
  session.Send("3");
  ASSERT_TRUE(ShowsPrompt(session, "3"));
  session.Send("new@");
  ASSERT_TRUE(Shows(session, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir.ReadFile(c.kept_as), earlier);
  EXPECT_EQ(dir.ReadFile(kTranscript), "COLOR 3\r\nnew");
  if (c.first_number_taken) {
    EXPECT_EQ(dir.ReadFile(kKept), "not ours");
    EXPECT_THAT(Entries(dir.path()), ElementsAre(kKept, c.kept_as, kTranscript));
  } else {
    EXPECT_THAT(Entries(dir.path()), ElementsAre(c.kept_as, kTranscript));
  }
  ExpectCleanExit(session);
}

INSTANTIATE_TEST_SUITE_P(Numbers, NoLinksE2eTest,
                         ::testing::Values(NoLinksCase{"FirstNumberFree", false, kKept},
                                           NoLinksCase{"FirstNumberTaken", true, "PRINTCOL.002"}),
                         [](const ::testing::TestParamInfo<NoLinksCase>& info) {
                           return info.param.name;
                         });

// The program path is shown with "\" for "/": the backslash inside the directory's name
// looks like one more separator, and the clips must be found all the same.
TEST(SharedFilesE2eTest, ClipsPlayFromADirectoryWhoseNameHoldsABackslash) {
  TempDirectory dir;
  const fs::path program = CopyProgram(dir.path() / "type\\writer");
  PtyOptions options = ProgramOptions({"--audio=wav:cues.wav"}, {}, dir.path());
  options.program = program.string();
  PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(Shows(session, ColourMenu()));
  session.Send("12");
  ASSERT_TRUE(ShowsPrompt(session, "12"));
  session.Send("a\rb@");
  ASSERT_TRUE(Shows(session, ColourMenu().Blank(3, kLastPrintRow)));
  ExpectCleanExit(session);

  constexpr std::size_t kFirstPlayedByte = 43;
  const std::optional<Wav> recorded =
      ParseCanonicalWav(ReadBytes((dir.path() / "cues.wav").string()));
  ASSERT_TRUE(recorded);
  const std::string key = ShippedClip(kKeyClip).substr(kFirstPlayedByte);
  const std::string carriage_return = ShippedClip(kReturnClip).substr(kFirstPlayedByte);
  const std::string played(recorded->data.begin(), recorded->data.end());
  EXPECT_EQ(played.size(), 2 * key.size() + carriage_return.size());
  EXPECT_TRUE(played == key + carriage_return + key) << "the cues are not both clips played whole";
}

}  // namespace
}  // namespace testing_support
