/*
 * Runs the program against a scripted keyboard and checks the screen rows, the transcript on disk
 * and the shared variables it leaves behind. A test prepares files in its own directory, queues
 * keys on host_, calls RunProgram and then looks at Row, Transcript or rt_. A run ends when the
 * program exits or when it waits for a key that the script no longer holds. A test may run the
 * program twice; both runs share the directory and rt_, but the second starts from the colour menu
 * again and needs its own keys.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console_fixture.h"
#include "support/file_conditions.h"

namespace {

using testing_support::NumberedTranscript;

const std::string kEnter = console::kEnterKey;
const std::string kEscape = console::kEscapeKey;
// Row 2 tells the tests which mode the program is in: this text while typing, kMenuStatus while a
// colour is chosen.
const std::string kTypingStatus = "Press ALT+64 to save and reset, ESC to save and exit";
const std::string kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";

class MainLoopTest : public testing_support::ConsoleFixture {};

TEST_F(MainLoopTest, ClearsTheScreenAndShowsTheColourMenu) {
  // Without this leftover text, the checks for empty rows would also pass if the program never
  // cleared the screen.
  rt_.screen.PrintLine("left by the shell");

  // The result is an optional exit status, empty while the program waits for a key. An exit with
  // status 0 would be a filled optional and fail here.
  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(1), "<< Scribomata >>");
  EXPECT_EQ(Row(2), kMenuStatus);
  for (int row = 3; row <= 24; ++row)
    EXPECT_TRUE(Row(row).empty()) << "row " << row;
  EXPECT_EQ(rt_.screen.CursorRow(), 3);
  EXPECT_EQ(rt_.screen.CursorColumn(), 1);
}

struct ExitCase {
  const char* name;
  std::vector<std::string> keys;
};

class ExitTest : public MainLoopTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, EndsWithStatusZeroOnACleanScreenInColourSeven) {
  // The viewer case needs a transcript: without one, L would report a missing file and Escape
  // would leave from the menu instead. Its colour 12 differs from 7, so the checks below can tell
  // a restored colour from one that never changed.
  WriteTranscript(NumberedTranscript("12", 3));
  for (const std::string& key : GetParam().keys)
    host_.Script(key);

  EXPECT_EQ(RunProgram(), 0);

  EXPECT_TRUE(PrintWindowBlank());
  EXPECT_EQ(rt_.screen.attribute(), 0x07);
  // The attribute above governs later output; this cell shows that the blank screen itself was
  // also painted in colour 7.
  EXPECT_EQ(rt_.screen.Cell(5, 5).attribute, 0x07);
  EXPECT_FALSE(rt_.files.IsOpen(1));
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitTest,
                         ::testing::Values(ExitCase{"EscapeInTheMenu", {kEscape}},
                                           ExitCase{"EscapeInTheViewer", {"L", kEscape}},
                                           ExitCase{"EscapeAfterTyping",
                                                    {"5", "a", kEscape, kEscape}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The message on the screen and the line in the file are separate expectations because they can
// differ: Enter alone shows "Color  ->7." but records "COLOR 7".
struct ColourCase {
  const char* name;
  std::vector<std::string> keys;
  std::string message;
  std::string colour_line;
};

class ColourMessageTest : public MainLoopTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourMessageTest, ShowsTheColourAsTypedAndRecordsTheColourUsed) {
  const ColourCase& c = GetParam();
  for (const std::string& key : c.keys)
    host_.Script(key);

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(3), c.message);
  // The message stays in colour 7 even when another colour was chosen.
  EXPECT_EQ(Foreground(3, 1), 7);
  EXPECT_EQ(Row(2), kMenuStatus) << "the menu's bar stays until the first key";
  // Choosing a colour creates no file yet; the transcript appears only once text is typed, as the
  // second run shows.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.TXT"));

  for (const std::string& key : c.keys)
    host_.Script(key);
  // The "@" ends the text and is not stored. For the keys 1, 2, x, @ the file holds "COLOR 12", CR
  // LF and "x", with no line end after it.
  host_.Script({"x", "@"});
  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Transcript(), c.colour_line + "\r\nx");
}

// A 9 is taken at once, since no colour up to 15 starts with it. A 1 could still become 10 to 15,
// so it needs a second digit or Enter.
INSTANTIATE_TEST_SUITE_P(
    Choices, ColourMessageTest,
    ::testing::Values(
        ColourCase{
            "EnterBeforeAnyDigit", {kEnter}, "Color  ->7. Write a text to continue.", "COLOR 7"},
        ColourCase{"Twelve", {"1", "2"}, "Color 12. Write a text to continue.", "COLOR 12"},
        ColourCase{"OneConfirmed", {"1", kEnter}, "Color 1. Write a text to continue.", "COLOR 1"},
        ColourCase{"Nine", {"9"}, "Color 9. Write a text to continue.", "COLOR 9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainLoopTest, FirstKeyDrawsTheTypingBarAndClearsTheMessageRow) {
  host_.Script({"7", "x"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(2), kTypingStatus);
  EXPECT_TRUE(Row(3).empty());
  // Typed text starts on row 4, below the cleared message row, and the underscore marks where the
  // next character goes.
  EXPECT_EQ(Row(4), "x_");
  EXPECT_EQ(rt_.vars.TypingMode, -1);
}

// A colour and one key must not erase yesterday's text: each earlier one is kept, byte for
// byte, under the next number no file has.
TEST_F(MainLoopTest, NewTranscriptKeepsEachEarlierOneUnderTheNextFreeNumber) {
  // Number 001 is taken, so the first transcript to be kept must go to 002.
  dir_.WriteFile("PRINTCOL.001", "kept before");
  WriteTranscript(NumberedTranscript("3", 5) + "\r\n\x1a\r\n");
  // Two texts in one run: starting the first moves the old transcript to 002, starting the second
  // moves "COLOR 5" with "x" to 003, and the second text stays in PRINTCOL.TXT.
  host_.Script({"5", "x", "@", "6", "y", "@"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Transcript(), "COLOR 6\r\ny");
  EXPECT_EQ(dir_.ReadFile("PRINTCOL.001"), "kept before");
  EXPECT_EQ(dir_.ReadFile("PRINTCOL.002"), NumberedTranscript("3", 5) + "\r\n\x1a\r\n");
  EXPECT_EQ(dir_.ReadFile("PRINTCOL.003"), "COLOR 5\r\nx");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.004"));
}

// The directory may not be written, the transcript may: without keeping it, a new text
// would have emptied it.
TEST_F(MainLoopTest, TranscriptThatCannotBeKeptIsReportedAndStays) {
  WriteTranscript(NumberedTranscript("3", 2));
  // The file itself stays writable, so only the directory can cause the failure.
  std::filesystem::permissions(dir_.path() / "PRINTCOL.TXT", std::filesystem::perms::all);
  host_.Script({"5", "x"});

  {
    // The guard covers the run alone; its scope closes before the checks look into the directory.
    const testing_support::UnwritableDirectory unwritable(dir_.path());
    ASSERT_FALSE(RunProgram());
  }

  EXPECT_EQ(Row(2), kMenuStatus);
  EXPECT_EQ(Row(4), "Error: Path/File access error");
  EXPECT_EQ(Transcript(), NumberedTranscript("3", 2));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.001"));
}

// Another copy of the program writes the transcript (its lock stands for it): this one may
// read it, not replace, keep or continue it.
TEST_F(MainLoopTest, TranscriptAnotherCopyWritesCanOnlyBeRead) {
  WriteTranscript(NumberedTranscript("3", 2));
  // The relative name works because the fixture's directory is the current one. A write lock needs
  // a descriptor opened for writing.
  const int writer = open("PRINTCOL.TXT", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Zeroed fields matter: l_start and l_len of 0 cover the whole file to its end, and l_pid must
  // be 0 for this kind of lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open-file-description lock conflicts with other opens even inside this process. A plain
  // F_SETLK lock belongs to the process and would not stop the program under test.
  ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &lock), 0);
  host_.Script({"5", "x"});
  ASSERT_FALSE(RunProgram());
  EXPECT_EQ(Row(2), kMenuStatus);
  EXPECT_EQ(Row(4), "Error: Permission denied");

  host_.Script({"L", "c"});
  ASSERT_FALSE(RunProgram());
  // Closing the descriptor releases the lock, so it has to stay open through both runs.
  close(writer);
  EXPECT_EQ(Row(2), kMenuStatus);
  // The append's failure stands where the typing bar left the cursor, above the text that
  // the load showed.
  EXPECT_EQ(Row(3), "Error: Permission denied");
  EXPECT_EQ(Row(4), "line 2");
  EXPECT_EQ(Transcript(), NumberedTranscript("3", 2));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.001"));
}

struct LoadFailureCase {
  const char* name;
  std::optional<std::string> transcript;
  std::string error;
};

class LoadFailureTest : public MainLoopTest,
                        public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(LoadFailureTest, ReportsBelowTheMenuBar) {
  // This tests whether a transcript is given, not whether it has text: an empty string still
  // creates an empty file, which fails differently from a missing one.
  if (GetParam().transcript)
    WriteTranscript(*GetParam().transcript);
  host_.Script("L");

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(2), kMenuStatus);
  EXPECT_EQ(Row(3), GetParam().error);
  EXPECT_EQ(rt_.screen.CursorRow(), 3) << "the menu waits on the error row";
}

INSTANTIATE_TEST_SUITE_P(
    Transcripts, LoadFailureTest,
    ::testing::Values(LoadFailureCase{"Missing", std::nullopt, "Error: File not found"},
                      LoadFailureCase{"Empty", "", "Error: Input past end of file"}),
    [](const auto& info) { return std::string(info.param.name); });

// /dev/zero would keep the load busy for good; a device is refused as a directory is.
TEST_F(MainLoopTest, TranscriptThatIsADeviceIsRefused) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    // Removes the link left by the previous round, not the device it points to; in the first round
    // there is nothing to remove.
    std::filesystem::remove(dir_.path() / "PRINTCOL.TXT");
    std::filesystem::create_symlink(device, dir_.path() / "PRINTCOL.TXT");
    host_.Script("L");
    ASSERT_FALSE(RunProgram());
    EXPECT_EQ(Row(2), kMenuStatus) << device;
    EXPECT_EQ(Row(3), "Error: Path/File access error") << device;

    host_.Script({"5", "x"});
    ASSERT_FALSE(RunProgram());
    EXPECT_EQ(Row(4), "Error: Path/File access error") << device;
    // Starting a new text must not rename or replace the link either.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "PRINTCOL.TXT")) << device;
  }
}

TEST_F(MainLoopTest, WriteFailureReturnsToTheColourMenuWithoutClearing) {
  host_.Script({"5", "x"});

  {
    const testing_support::FileSizeLimit full_disk(0);
    // If the limit could not be set, the run would write normally and the checks below would prove
    // nothing.
    ASSERT_TRUE(full_disk.active());
    ASSERT_FALSE(RunProgram());
  }

  EXPECT_EQ(Row(2), kMenuStatus);
  EXPECT_EQ(Row(4), "Error: Disk full");
  EXPECT_EQ(Foreground(4, 1), 5) << "printed in the current colour";
  EXPECT_FALSE(rt_.files.IsOpen(1));
  EXPECT_EQ(rt_.vars.ColourText, "");
}

TEST_F(MainLoopTest, TrapCatchesAFailureInTheViewerAndClosesAllFiles) {
  WriteTranscript(NumberedTranscript("3", 2));
  // Held open elsewhere, the transcript cannot be opened for appending.
  rt_.files.OpenFile("PRINTCOL.TXT", 2, services::FileMode::kInput);
  host_.Script({"L", "c"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(2), kMenuStatus);
  EXPECT_EQ(Row(3), "Error: File already open") << "printed where the typing bar left the cursor";
  EXPECT_FALSE(rt_.files.IsOpen(1));
  // The trap closes number 2 as well, although the test opened it and not the viewer.
  EXPECT_FALSE(rt_.files.IsOpen(2));
}

TEST_F(MainLoopTest, KeysTypedBeforeTheErrorAreDroppedWithIt) {
  WriteTranscript(NumberedTranscript("3", 2));
  rt_.files.OpenFile("PRINTCOL.TXT", 2, services::FileMode::kInput);
  // L is scripted apart from the rest, so the transcript is loaded before the typed-ahead keys
  // count. If 5 and x outlived the error, they would pick colour 5 and start a new text.
  host_.Script("L");
  // C fails; a colour and the first key of a new text were typed before the message came.
  host_.ScriptTypedAhead({"c", "5", "x"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(3), "Error: File already open");
  EXPECT_EQ(Row(2), kMenuStatus) << "the menu waits for a key typed after the message";
  EXPECT_EQ(Transcript(), NumberedTranscript("3", 2)) << "a new text replaced the transcript";
}

TEST_F(MainLoopTest, TrapStaysArmedAfterAFailure) {
  WriteTranscript(NumberedTranscript("3", 2));
  rt_.files.OpenFile("PRINTCOL.TXT", 2, services::FileMode::kInput);
  // The first C fails because number 2 holds the file, and the trap then closes it. The second L
  // and C therefore succeed, and z is appended on a new line.
  host_.Script({"L", "c", "L", "c", "z"});

  ASSERT_FALSE(RunProgram());

  EXPECT_EQ(Row(2), kTypingStatus);
  EXPECT_EQ(Transcript(), NumberedTranscript("3", 2) + "\r\nz");
}

}  // namespace
