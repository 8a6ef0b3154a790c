// The harness itself, driven by the shell: the real program's tests rely on what it reports.
#include "support/pty_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kShell = "/bin/sh";

// The script is a single argument, so the shell parses it whole. The doubled backslashes in the
// scripts below survive the C++ literal and leave the escapes for printf to read.
PtyOptions Shell(const std::string& script) {
  PtyOptions options;
  options.program = kShell;
  options.args = {"-c", script};
  return options;
}

TEST(PtySessionTest, ShowsOutputAndReportsTheExitStatus) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf 'hello\\nworld\\n'; exit 3"))) << session.error();
  EXPECT_EQ(session.WaitExit(), Exited(3));
  // A row comes back at its full width: 5 letters and 75 blanks make the 80 columns.
  EXPECT_EQ(session.RowText(1), "hello" + std::string(75, ' '));
  EXPECT_EQ(session.RowText(2).substr(0, 5), "world");
  EXPECT_EQ(session.CursorRow(), 3);
  EXPECT_EQ(session.CursorColumn(), 1);
  // The script writes bare line feeds; the terminal's line discipline puts the CR before each. The
  // output is thus what left the terminal, not what the shell wrote.
  EXPECT_EQ(session.output(), "hello\r\nworld\r\n");
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

// 200000 bytes are more than a pseudo-terminal buffers, so the writer blocks unless WaitExit reads
// while it waits, and what is left at the end must be read too. With no line feed in the stream,
// no CR is added and the count stays exact.
TEST(PtySessionTest, TakesInEveryByteWrittenJustBeforeTheEnd) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("head -c 200000 /dev/zero | tr '\\0' x"))) << session.error();
  EXPECT_EQ(session.WaitExit(), Exited(0));
  EXPECT_EQ(session.output().size(), 200000u);
}

TEST(PtySessionTest, PreambleStaysAboveTheProgramsOutput) {
  PtySession session;
  PtyOptions options = Shell("echo out");
  options.preamble = "$ prompt\r\n";
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_THAT(session.RowText(1), HasSubstr("$ prompt"));
  EXPECT_THAT(session.RowText(2), HasSubstr("out"));
}

TEST(PtySessionTest, CleanEnvironmentWorkingDirectoryAndTerminalSize) {
  setenv("BLASTER", "A220 I5 D1", 1);  // the program must not see the test's own
  PtySession session;
  // ${BLASTER-unset} gives "unset" only for a variable that does not exist, not for an empty one.
  // stty size prints the rows before the columns, hence "30 100" below.
  PtyOptions options = Shell("echo \"$TERM|${BLASTER-unset}|$FOO|$LC_ALL|$(pwd)|$(stty size)\"");
  options.environment = {"FOO=bar", "LC_ALL=C"};
  options.working_directory = "/tmp";
  options.rows = 30;
  options.columns = 100;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitExit());
  unsetenv("BLASTER");
  EXPECT_THAT(session.RowText(1), HasSubstr("xterm-256color|unset|bar|C|/tmp|30 100"));
  EXPECT_EQ(session.RowText(1).size(), 100u);
}

TEST(PtySessionTest, SendsKeysToTheProgram) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("read line; echo \"got [$line]\""))) << session.error();
  session.Send("abc");
  session.Send(keys::kEnter);
  // The terminal echoes the typed line on row 1, so the answer stands on row 2.
  EXPECT_TRUE(session.WaitForText(2, "got [abc]")) << session.ScreenText();
  EXPECT_EQ(session.WaitExit(), Exited(0));
}

TEST(PtySessionTest, ResizeReachesTheProgramAndTheScreen) {
  PtySession session;
  // A shell runs a trap only between commands, so the short sleep bounds the delay to about 10 ms.
  // The loop has no other way out: an exit status of 0 means that the signal came.
  ASSERT_TRUE(session.Start(Shell("trap 'stty size; exit 0' WINCH; while :; do sleep 0.01; done")))
      << session.error();
  session.Pump(Millis{100});  // the trap must be set before the signal comes
  session.Resize(40, 120);
  EXPECT_EQ(session.WaitExit(), Exited(0));
  EXPECT_EQ(session.rows(), 40);
  EXPECT_EQ(session.RowText(1).size(), 120u);
  EXPECT_THAT(session.output(), HasSubstr("40 120"));
}

// As in xterm, the cells a larger terminal brings in are blank in the terminal's own colours,
// whatever the pen; the pen stays.
TEST(PtySessionTest, CellsAGrownTerminalBringsInAreBlank) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf '\\033[44mX'"))) << session.error();
  ASSERT_TRUE(session.WaitExit());
  session.Resize(30, 100);
  // Column 90 and row 28 both lie outside the 80 x 25 terminal the session started with, one in
  // the new columns and one in the new rows.
  EXPECT_TRUE(session.CellAt(1, 90).background.is_default);
  EXPECT_TRUE(session.CellAt(28, 1).background.is_default);
  EXPECT_EQ(VgaColour(session.CellAt(1, 1).background), 1);
  // The script never resets its blue background; that this is still reported shows that Resize
  // left the pen alone.
  EXPECT_THAT(session.RestorationProblems(), Contains("background colour left set"));
}

TEST(PtySessionTest, KillReportsTheSignalAndWaitExitTimesOut) {
  PtySession session;
  // With exec, sleep takes the shell's place and process ID, so the signals below reach it
  // directly and no child is left behind.
  ASSERT_TRUE(session.Start(Shell("exec sleep 30"))) << session.error();
  // A wait that runs out gives nullopt and leaves the program running, so it can be waited for
  // again.
  EXPECT_EQ(session.WaitExit(Millis{50}), std::nullopt);
  EXPECT_TRUE(session.running());
  EXPECT_TRUE(session.Kill(SIGKILL));
  EXPECT_EQ(session.WaitExit(), KilledBy(SIGKILL));
  EXPECT_FALSE(session.running());
  EXPECT_FALSE(session.Kill(SIGTERM)) << "a reaped program gets no signal";
}

TEST(PtySessionTest, HangupSendsTheProgramSighup) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("exec sleep 30"))) << session.error();
  // Losing the terminal makes the kernel send SIGHUP to the process that leads its session.
  // Through exec that is sleep itself, which does not catch the signal and dies of it.
  session.Hangup();
  EXPECT_EQ(session.WaitExit(), KilledBy(SIGHUP));
  session.Send("x");  // nowhere to go, and no harm
  EXPECT_EQ(session.Pump(Millis{10}), 0u);
}

TEST(PtySessionTest, WaitForGivesUpWhenTheProgramHasEnded) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("echo done"))) << session.error();
  // The text can never appear. The limit of a minute is far beyond the life of the script, so that
  // the program's end, not the clock, is what finishes the wait.
  EXPECT_FALSE(session.WaitForText(1, "never shown", Millis{60000}));
  EXPECT_FALSE(session.running());
}

TEST(PtySessionTest, StopIsSeenWithTheOutputBeforeIt) {
  PtySession session;
  // $$ is the shell itself: it stops between the two printf calls and cannot reach the second
  // before SIGCONT.
  ASSERT_TRUE(session.Start(Shell("printf 'before'; kill -STOP $$; printf ' after'")))
      << session.error();
  ASSERT_TRUE(session.WaitStopped());
  EXPECT_TRUE(session.running());
  EXPECT_EQ(session.RowText(1).substr(0, 7), "before ");
  EXPECT_TRUE(session.Kill(SIGCONT));
  EXPECT_EQ(session.WaitExit(), Exited(0));
  EXPECT_EQ(session.RowText(1).substr(0, 12), "before after");
}

TEST(PtySessionTest, WaitStoppedGivesUpWhenTheProgramEnds) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("exit 4"))) << session.error();
  EXPECT_FALSE(session.WaitStopped());
  // Noticing the end in WaitStopped must not use up the exit status: a later WaitExit still
  // reports it.
  EXPECT_EQ(session.WaitExit(), Exited(4));
}

// Another program's output on the terminal shows, but is not the program's.
TEST(PtySessionTest, OutputOfAnotherProgramOnTheTerminal) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf 'mine'"))) << session.error();
  ASSERT_TRUE(session.WaitExit());
  // The script left the cursor behind "mine" on row 1, so the CR LF puts "shell" on row 2. The
  // text goes through the emulator, which takes in its bold, but is not added to output().
  session.ShowOnTerminal("\r\n\x1b[1mshell\x1b[0m\r\n");
  EXPECT_EQ(session.RowText(2).substr(0, 6), "shell ");
  EXPECT_TRUE(session.CellAt(2, 1).bold);
  EXPECT_EQ(session.output(), "mine");
}

TEST(PtySessionTest, ArrowKeysFollowTheCursorKeysMode) {
  PtySession session;
  // Each read holds the script in one mode until Enter is sent. In application mode (?1h) the
  // arrows are ESC O and a letter, in normal mode ESC [ and the letter.
  ASSERT_TRUE(session.Start(Shell("printf '\\033[?1h'; read line; printf '\\033[?1l'; read line")))
      << session.error();
  // The mode changes only when the script's sequence has been read from the terminal, so it is
  // polled for rather than checked once.
  ASSERT_TRUE(session.WaitFor([&] { return session.ArrowKey(keys::Arrow::kUp) == "\x1bOA"; }));
  EXPECT_EQ(session.ArrowKey(keys::Arrow::kLeft), "\x1bOD");
  session.Send(keys::kEnter);
  ASSERT_TRUE(session.WaitFor([&] { return session.ArrowKey(keys::Arrow::kUp) == "\x1b[A"; }));
  EXPECT_EQ(session.ArrowKey(keys::Arrow::kDown), keys::kDown);
  session.Send(keys::kEnter);
  EXPECT_EQ(session.WaitExit(), Exited(0));
}

TEST(PtySessionTest, ProgramThatCannotRun) {
  PtySession session;
  PtyOptions options;
  options.program = "/nonexistent/program";
  // A program that cannot be executed is a failure of Start with the path in the error, not an
  // exit status to be waited for.
  EXPECT_FALSE(session.Start(options));
  EXPECT_THAT(session.error(), HasSubstr("/nonexistent/program"));
}

TEST(PtySessionTest, RunsTheProgramAsAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "switching users needs root";
  constexpr uid_t kNobody = 65534;
  PtySession session;
  PtyOptions options = Shell("echo \"$(id -u):$(id -g):$(id -G)\"");
  options.user = kNobody;
  options.group = kNobody;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(0));
  // The blank that pads the row after the last number keeps a longer number from matching.
  EXPECT_THAT(session.RowText(1), HasSubstr("65534:65534:65534 "));
}

TEST(PtySessionTest, TheProgramStartsWithNoSignalIgnored) {
  // An ignored signal stays ignored across fork and exec, while a caught one goes back to its
  // default. Ignoring SIGINT here makes the test the kind of parent whose setting would be passed
  // on.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGINT, &ignore, &saved);
  PtySession session;
  const bool started = session.Start(Shell("exec grep SigIgn /proc/self/status"));
  // Restored before any assertion: a failing ASSERT returns from the test at once and would leave
  // SIGINT ignored for the tests after it.
  sigaction(SIGINT, &saved, nullptr);
  ASSERT_TRUE(started) << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(0));
  // The C library's own real-time signals (32 and 33) cannot be changed by a program, and
  // some parents leave them ignored: only the classic signals 1 to 31 are checked.
  const std::string& output = session.output();
  // The label and its tab are 8 characters, and 16 hexadecimal digits follow.
  const std::size_t at = output.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos) << output;
  // Signal n is bit n - 1, so an ignored SIGINT (2) would show as 0x2. The mask 0x7FFFFFFF covers
  // bits 0 to 30, which are signals 1 to 31.
  const unsigned long long ignored = std::stoull(output.substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << output;
}

TEST(PtySessionTest, CellColoursAndAttributes) {
  PtySession session;
  ASSERT_TRUE(
      session.Start(Shell("printf '\\033[38;5;203mA\\033[91mB\\033[38;2;255;85;85mC"
                          "\\033[5;44mD\\033[0mE'")))
      << session.error();
  ASSERT_TRUE(session.WaitExit());
  // A, B and C name a light red in three ways: by the 256-colour cube, as bright ANSI red and as
  // direct RGB. D sets only blink and background and so keeps C's foreground. All four must come
  // out as the PC's colour 12.
  for (int column = 1; column <= 4; ++column) {
    EXPECT_EQ(VgaColour(session.CellAt(1, column).foreground), 12) << "column " << column;
  }
  EXPECT_EQ(session.CellAt(1, 2).foreground.palette_index, 9);
  // A direct colour has no palette entry, which is told by -1.
  EXPECT_EQ(session.CellAt(1, 3).foreground.palette_index, -1);
  const ScreenCell blinking = session.CellAt(1, 4);
  EXPECT_EQ(blinking.text, "D");
  EXPECT_TRUE(blinking.blink);
  EXPECT_EQ(VgaColour(blinking.background), 1) << "ANSI blue is the PC's colour 1";
  const ScreenCell plain = session.CellAt(1, 5);
  EXPECT_FALSE(plain.blink);
  EXPECT_TRUE(plain.foreground.is_default);
  EXPECT_TRUE(plain.background.is_default);
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

// xterm reads a direct colour in the form of T.416 as in the short one; libvterm by itself
// would take the empty colour space for red.
TEST(PtySessionTest, DirectColoursInEitherForm) {
  PtySession session;
  // The empty field after "38:2:" is the colour space. B changes the foreground alone and keeps
  // A's background; C uses colons without a colour space, so its three numbers are red, green and
  // blue at once.
  ASSERT_TRUE(
      session.Start(Shell("printf '\\033[38:2::255:85:85;48:2::0:0:170mA"
                          "\\033[38;2;85;255;85mB\\033[38:2:170:85:0mC\\033[0m'")))
      << session.error();
  ASSERT_TRUE(session.WaitExit());
  const ScreenCell first = session.CellAt(1, 1);
  EXPECT_EQ(first.foreground.rgb, (Rgb{255, 85, 85}));
  EXPECT_EQ(first.background.rgb, (Rgb{0, 0, 170}));
  EXPECT_EQ(first.foreground.palette_index, -1);
  EXPECT_EQ(session.CellAt(1, 2).foreground.rgb, (Rgb{85, 255, 85}));
  EXPECT_EQ(session.CellAt(1, 2).background.rgb, (Rgb{0, 0, 170}));
  EXPECT_EQ(session.CellAt(1, 3).foreground.rgb, (Rgb{170, 85, 0}));
  EXPECT_TRUE(session.output().starts_with("\x1b[38:2::255:85:85;48:2::"))
      << "the output as it came";
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

// A terminal of 8 colours shows bold text in the bright half of 16; the others keep bold
// as an attribute of the same colour.
TEST(PtySessionTest, BoldIsBrightWhereTheTerminalMakesItSo) {
  for (const bool bold_is_bright : {false, true}) {
    PtySession session;
    PtyOptions options = Shell("printf '\\033[1;31mR\\033[0m'");
    options.bold_is_bright = bold_is_bright;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitExit());
    const ScreenCell cell = session.CellAt(1, 1);
    EXPECT_TRUE(cell.bold);
    // ANSI red is the PC's colour 4, and its bright half is 4 + 8 = 12.
    EXPECT_EQ(VgaColour(cell.foreground), bold_is_bright ? 12 : 4) << bold_is_bright;
  }
}

TEST(PtySessionTest, ReportsWhatTheTerminalPassedOver) {
  PtySession session;
  ASSERT_TRUE(
      session.Start(Shell("printf '\\033[?1c\\033[22;0;0t\\033[1mA\\033[0m\\033]99;x\\007"
                          "\\033[?1c'")))
      << session.error();
  ASSERT_TRUE(session.WaitExit());
  // The query ?1c is sent twice but listed once, in the place where it first came. The bold and
  // reset sequences are understood and so are missing here, and the title-like string is listed
  // without its closing BEL.
  EXPECT_THAT(session.passed_over(), ::testing::ElementsAre("\\e[?1c", "\\e[22;0;0t", "\\e]99;x"));
  EXPECT_TRUE(session.CellAt(1, 1).bold);
}

TEST(PtySessionTest, UnicodeCellsComeBackAsUtf8) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf '\\342\\226\\222\\302\\260x'"))) << session.error();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.CellAt(1, 1).text, "\u2592");
  // substr counts bytes, not cells: 3 for U+2592, 2 for the degree sign and 1 for x make 6.
  EXPECT_EQ(session.RowText(1).substr(0, 6), "\u2592\u00b0x");
}

TEST(PtySessionTest, PaletteRedefinitionsAreFollowed) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf '\\033]4;1;rgb:aa/aa/aa\\033\\\\\\033[31mR'")))
      << session.error();
  ASSERT_TRUE(session.WaitExit());
  // Entry 1, normally red, is redefined as aa/aa/aa before R is drawn with it. That is 170 for
  // each part, the PC's light grey, colour 7.
  EXPECT_EQ(VgaColour(session.CellAt(1, 1).foreground), 7);
  EXPECT_THAT(session.RestorationProblems(), Contains("colour palette left redefined"));
}

TEST(PtySessionTest, ReportsWhatTheProgramLeftChanged) {
  struct Case {
    const char* script;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"printf '\\033[?1049h'", "left in the alternate screen"},
      {"printf '\\033[?25l'", "cursor left hidden"},
      {"printf '\\033[?1h\\033='", "mode keypad application"},
      {"printf '\\033[?1000h'", "mouse reporting left on"},
      {"printf '\\033[?2004h'", "mode ?2004 on"},
      {"printf '\\033[31m'", "foreground colour left set"},
      {"printf '\\033[5m'", "blink left on"},
      {"stty raw -echo", "line settings changed: c_iflag"},
  };
  // Each script gets a terminal of its own, so nothing one leaves behind can be reported for the
  // next.
  for (const Case& c : cases) {
    PtySession session;
    ASSERT_TRUE(session.Start(Shell(c.script))) << session.error();
    ASSERT_TRUE(session.WaitExit()) << c.script;
    const std::vector<std::string> problems = session.RestorationProblems();
    EXPECT_THAT(problems, Contains(HasSubstr(c.problem))) << c.script;
  }
}

TEST(PtySessionTest, ATerminalGivenBackIsReportedRestored) {
  PtySession session;
  ASSERT_TRUE(
      session.Start(Shell("saved=$(stty -g); stty raw -echo; "
                          "printf '\\033[?1049h\\033[?1h\\033=\\033[?25l\\033[1;31mX'; "
                          "printf '\\033[0m\\033[?25h\\033[?1l\\033>\\033[?1049l'; "
                          "stty \"$saved\"")))
      << session.error();
  ASSERT_EQ(session.WaitExit(), Exited(0));
  // This stays true after the screen has been left. It proves that the changes were seen, so the
  // empty list below means they were undone, not missed.
  EXPECT_TRUE(session.alternate_screen_entered());
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

// As in xterm, the cursor saved inside the alternate screen belongs to that screen: leaving it
// brings back the primary screen's cursor and pen.
TEST(PtySessionTest, LeavingTheAlternateScreenRestoresThePrimaryCursor) {
  PtySession session;
  PtyOptions options = Shell("printf '\\033[?1049h\\033[31m\\033[10;10H\\0337\\033[?1049l'");
  // Leaves the primary cursor at row 2, column 1. Had the save inside the alternate screen
  // replaced it, the cursor would come back at 10;10 with a red pen.
  options.preamble = "$ \r\n";
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.CursorRow(), 2);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_THAT(session.RestorationProblems(), IsEmpty());
}

}  // namespace
}  // namespace testing_support
