// scribomata --text: the transcript on standard output as UTF-8, without a terminal, the
// program's own transcript included; what it says when the file cannot be read or the text
// not written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/plain_run.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kUsageStatus = 2;
// Ends a run whose command line is accepted but whose file cannot be read or whose text cannot be
// written; a command line that is itself wrong ends with 2.
constexpr int kTextOutFailedStatus = 1;

class TextOutE2eTest : public ::testing::Test {
 protected:
  // `output` names where standard output goes instead of into the result's `out`, as
  // FullDiskIsTold does with a device. Names in `args` are relative to the test's own directory.
  PlainRun Run(const std::vector<std::string>& args, const std::string& output = {}) const {
    return RunWithoutTerminal(args, {}, dir_.path(), output);
  }

  // GoogleTest builds a new fixture for each test, so no transcript is left over from another one.
  TempDirectory dir_;
};

TEST_F(TextOutE2eTest, WritesTheTranscriptsText) {
  // The colour line is dropped and code page bytes become UTF-8: \x01 is U+263A, \x82 is U+00E9,
  // \xe9 is U+0398. CR LF, a lone LF and a lone CR each end a line, so "ok\r\r\n" gives "ok" and
  // an empty line. \x1a ends the text, which loses " more", and the unfinished last line "end"
  // still gets its newline.
  dir_.WriteFile("PRINTCOL.TXT", "COLOR 12\r\nDear Ann,\r\n\x01 \x82t\xe9\nok\r\r\nend\x1a more");
  const PlainRun run = Run({"--text"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Dear Ann,\n\u263A \u00E9t\u0398\nok\n\nend\n");
  EXPECT_THAT(run.err, IsEmpty());
}

// The name is found as the program finds its files: in any case, "\" or "/" between
// directories.
TEST_F(TextOutE2eTest, WritesTheTextOfANamedFile) {
  std::filesystem::create_directory(dir_.path() / "Notes");
  dir_.WriteFile("Notes/PRINTCOL.001", "COLOR 7\r\nolder\r\n");
  // The second name differs from the one on disk in case and separator, so it matches only through
  // the program's own search.
  for (const char* name : {"--text=Notes/PRINTCOL.001", "--text=notes\\printcol.001"}) {
    const PlainRun run = Run({name});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.out, "older\n") << name;
  }
}

// Empty output with status 0 keeps this apart from a missing transcript, which ends with status 1.
TEST_F(TextOutE2eTest, TranscriptOfTheColourLineAloneIsNoText) {
  dir_.WriteFile("PRINTCOL.TXT", "COLOR 7\r\n");
  const PlainRun run = Run({"--text"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, IsEmpty());
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Only the start is compared because a usage error goes on with the usage text.
  std::string err;  // its start
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class TextOutFailureE2eTest : public TextOutE2eTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TextOutFailureE2eTest, SaysWhatIsWrongAndWritesNoText) {
  const FailureCase& c = GetParam();
  // Made for every case, though only "Directory" names it; PRINTCOL.TXT stays absent, which
  // "NoTranscript" needs.
  std::filesystem::create_directory(dir_.path() / "folder");
  const PlainRun run = Run(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_THAT(run.err, StartsWith(c.err));
  EXPECT_THAT(run.out, IsEmpty());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, TextOutFailureE2eTest,
    ::testing::Values(
        FailureCase{"NoTranscript",
                    {"--text"},
                    kTextOutFailedStatus,
                    "scribomata: cannot read 'PRINTCOL.TXT': there is no such file\n"},
        FailureCase{"NoSuchFile",
                    {"--text=novel.txt"},
                    kTextOutFailedStatus,
                    "scribomata: cannot read 'novel.txt': there is no such file\n"},
        FailureCase{"NoSuchDirectory",
                    {"--text=novel/PRINTCOL.TXT"},
                    kTextOutFailedStatus,
                    "scribomata: cannot read 'novel/PRINTCOL.TXT': a directory on its way does "
                    "not exist\n"},
        FailureCase{"Directory",
                    {"--text=folder"},
                    kTextOutFailedStatus,
                    "scribomata: cannot read 'folder': it is a directory\n"},
        FailureCase{"Device",
                    {"--text=/dev/zero"},
                    kTextOutFailedStatus,
                    "scribomata: cannot read '/dev/zero': it is a device\n"},
        FailureCase{"AnotherOption",
                    {"--text", "--audio=none"},
                    kUsageStatus,
                    "scribomata: --text takes no other option\nUsage: scribomata "}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(TextOutE2eTest, FullDiskIsTold) {
  dir_.WriteFile("PRINTCOL.TXT", "COLOR 7\r\nsome text\r\n");
  // Linux's /dev/full fails writes with ENOSPC. The transcript needs a line after its colour line,
  // or there would be nothing to write.
  const PlainRun run = Run({"--text"}, "/dev/full");
  EXPECT_EQ(run.status, kTextOutFailedStatus);
  EXPECT_EQ(run.err, "scribomata: the text cannot be written: No space left on device\n");
}

// What the program itself wrote: Enter, a typed Ctrl+J, a control code and a character of
// the code page, typed in the terminal, come out as the viewer's lines.
TEST_F(TextOutE2eTest, TheProgramsOwnTranscript) {
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--audio=none"}, {}, dir_.path()))) << session.error();
  ASSERT_TRUE(session.WaitForText(2, "Text color from 1 to 15")) << session.ScreenText();
  // A single 4 is the whole choice, with no Enter; the wait that follows keeps the text from being
  // typed before the choice is taken.
  session.Send("4");
  ASSERT_TRUE(session.WaitForText(3, "Color 4.")) << session.ScreenText();
  session.Send("ab\r");
  session.Send("c" + keys::Ctrl('J') + "d\r");
  session.Send(keys::Ctrl('A') + "\u00E9");
  // The first Esc leads from typing to the viewer, the second ends the program. Waiting for the
  // viewer's status line keeps the two apart.
  session.Send("\x1b");
  ASSERT_TRUE(session.WaitForText(2, "Press R to reset")) << session.ScreenText();
  session.Send("\x1b");
  ASSERT_EQ(session.WaitExit(), Exited(0)) << session.ScreenText();

  const PlainRun run = Run({"--text"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Ctrl+J splits "c" and "d" just as Enter does, and the last line, typed without Enter, is ended
  // on output.
  EXPECT_EQ(run.out, "ab\nc\nd\n\u263A\u00E9\n");
}

}  // namespace
}  // namespace testing_support
