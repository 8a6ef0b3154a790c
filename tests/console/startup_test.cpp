/*
 * Checks start-up from the environment and the program's path to the first screen of the main
 * loop. Tests of single steps call ReadBlaster, FindProgramDir, UseClipDir or UseOwnClips and look
 * at the shared variables or at the cues played; the others run StartUp whole and read its exit
 * status, the screen and the recorded port accesses. A run that reaches the main loop finds no
 * scripted key and gives an empty status, while a run that ends itself gives a number. Clips are
 * told apart by their one sample: capitals come from the program's directory, small letters from
 * the directory under test.
 */
#include "console/startup.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console_fixture.h"
#include "machine/port_bus.h"
#include "services/service_error.h"
#include "services/text.h"
#include "sound/playback.h"
#include "support/fake_dsp.h"

namespace {

using machine::PortAccess;
using Kind = machine::PortAccess::Kind;

using testing_support::FakeDsp;

// The base that "A220" in BLASTER gives, since the field is read as hexadecimal.
constexpr std::uint16_t kBase = 0x220;
constexpr std::uint16_t kResetPort = kBase + FakeDsp::kResetOffset;

// The program before start-up: every shared variable at its start value, every port
// access recorded.
class StartUpTest : public testing_support::ConsoleFixture {
 protected:
  // An empty card configuration builds the machine without a card, as NoCardTest does.
  explicit StartUpTest(std::optional<machine::CardConfig> card = machine::CardConfig{})
      : ConsoleFixture(card) {
    // ConsoleFixture has already set the state that start-up leaves; fresh variables undo that, so
    // a value found later was set by the code under test.
    rt_.vars = services::SharedVariables{};
    machine_.bus().SetTap([this](const PortAccess& access) { trace_.push_back(access); });
  }
  // The tap holds this object and writes to trace_, which is destroyed before the base fixture's
  // machine, so it has to be taken off first.
  ~StartUpTest() override { machine_.bus().SetTap({}); }

  // Replaces the whole environment: BLASTER is then the only variable in it.
  void SetBlaster(const std::string& value) { host_.environment_ = {"BLASTER=" + value}; }
  // Empty when the main loop was reached and waited for a key, otherwise the status with which the
  // program ended.
  std::optional<int> RunStartUp() {
    return RunUntilEnd([&] { console::StartUp(rt_); });
  }
  // Counts only the writes of 1 to the reset port; other values written there and reads do not
  // count.
  int Resets() const {
    int resets = 0;
    for (const PortAccess& access : trace_) {
      if (access == PortAccess{Kind::kOut, kResetPort, 1})
        ++resets;
    }
    return resets;
  }

  std::vector<PortAccess> trace_;
};

struct BlasterCase {
  const char* name;
  std::string value;
  // Sixteen signed bits, so the highest base, FFFF, is expected as -1.
  std::int16_t base;
  std::int16_t dma;
};

class ReadBlasterTest : public StartUpTest, public ::testing::WithParamInterface<BlasterCase> {};

TEST_P(ReadBlasterTest, ReadsTheBaseAndTheChannel) {
  SetBlaster(GetParam().value);

  console::ReadBlaster(rt_);

  EXPECT_EQ(rt_.vars.SbBase, GetParam().base);
  EXPECT_EQ(rt_.vars.SbDma, GetParam().dma);
  // Reading the variable must not reach for the card yet.
  EXPECT_TRUE(trace_.empty());
}

// The base is hexadecimal and the channel decimal. Fields of one letter are joined before they are
// read: "A22 A0" gives "22" and "0", so 0x220, and "D1 XD3" gives "1" and "3", so 13, as a letter
// counts inside a word too. A10000 is 65536, one more than sixteen bits hold, and leaves base 0.
// Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and a channel of 70000 is held at 32767.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadBlasterTest,
    ::testing::Values(BlasterCase{"Full", "A220 I5 D1 H5 P330 T6", 0x220, 1},
                      BlasterCase{"ValueEndsTheVariable", "A240 I7 D3", 0x240, 3},
                      BlasterCase{"LowerCaseLettersAreNoFields", "a220 d1", 0, 0},
                      BlasterCase{"RepeatedAndHiddenFieldsAppend", "A22 A0 D1 XD3", 0x220, 13},
                      BlasterCase{"NoFields", "I5 T3", 0, 0},
                      BlasterCase{"EmptyValues", "A D", 0, 0},
                      BlasterCase{"HighestBase", "AFFFF", -1, 0},
                      BlasterCase{"BaseBeyondSixteenBitsIsNoBase", "A10000 D1", 0, 1},
                      BlasterCase{"ChannelRoundsHalfToEven", "A220 D2.5", 0x220, 2},
                      BlasterCase{"ChannelRoundsHalfUpToEven", "A220 D3.5", 0x220, 4},
                      BlasterCase{"NegativeChannel", "A220 D-1", 0x220, -1},
                      BlasterCase{"ChannelBeyondSixteenBitsStaysUnsupported", "A220 D70000", 0x220,
                                  32767}),
    [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
  const char* name;
  std::vector<std::string> environment;
};

class MissingBlasterTest : public StartUpTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingBlasterTest, EndsTheProgramWithItsMessageAndTouchesNoPort) {
  host_.environment_ = GetParam().environment;

  // A missing variable is an ordinary end with status 0, not an error status.
  EXPECT_EQ(RunStartUp(), 0);

  EXPECT_EQ(Row(1), "BLASTER environment variable not found!");
  // The message ended its line, which leaves the cursor on the row below.
  EXPECT_EQ(rt_.screen.CursorRow(), 2);
  EXPECT_TRUE(trace_.empty());
}

// A variable that is set but empty counts as missing, and the name must match in case.
INSTANTIATE_TEST_SUITE_P(Environments, MissingBlasterTest,
                         ::testing::Values(MissingCase{"NotSet", {"PATH=/bin"}},
                                           MissingCase{"Empty", {"BLASTER="}},
                                           MissingCase{"OtherCase", {"blaster=A220 D1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProgramPathCase {
  const char* name;
  std::string path;
  std::string program_dir;
};

class FindProgramDirTest : public StartUpTest,
                           public ::testing::WithParamInterface<ProgramPathCase> {};

TEST_P(FindProgramDirTest, KeepsTheDirectoryWithItsBackslash) {
  host_.program_path = GetParam().path;

  console::FindProgramDir(rt_);

  EXPECT_EQ(rt_.vars.ProgramDir, GetParam().program_dir);
}

// The file name is cut off and the rest is put in DOS form with a to z raised; the byte E9 stays
// as it is. A path without a directory gives the root, a single backslash. The letters after each
// \xE9 are no hexadecimal digits, so the escape ends where it should.
INSTANTIATE_TEST_SUITE_P(
    Paths, FindProgramDirTest,
    ::testing::Values(ProgramPathCase{"UpperCase", "/OPT/TOOLS/TYPE.EXE", "\\OPT\\TOOLS\\"},
                      ProgramPathCase{"LowerCase", "/opt/tools/type.exe", "\\OPT\\TOOLS\\"},
                      ProgramPathCase{"OnlyAToZChange", "/opt/\xE9t\xE9_1/x",
                                      "\\OPT\\\xE9T\xE9_1\\"},
                      ProgramPathCase{"Root", "/type.exe", "\\"},
                      ProgramPathCase{"NoSeparator", "type.exe", "\\"},
                      ProgramPathCase{"NoPath", "", "\\"},
                      ProgramPathCase{"LongPathKeptWhole", "/" + std::string(200, 'd') + "/prog",
                                      "\\" + std::string(200, 'D') + "\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// When the dynamic loader starts a program, the path names the loader and not the program, so its
// directory would be the wrong place to look for clips.
TEST_F(StartUpTest, ProgramStartedThroughTheLoaderUsesTheCurrentDirectory) {
  host_.program_path = "/lib64/ld-linux-x86-64.so.2";

  console::FindProgramDir(rt_);

  EXPECT_EQ(rt_.vars.ProgramDir, testing_support::DosPath(std::filesystem::current_path()) + "\\");
}

// The root already ends in a separator, and a second backslash must not be added.
TEST_F(StartUpTest, LoaderInTheRootDirectoryGivesTheRoot) {
  host_.program_path = "/lib/ld-linux.so.2";
  std::filesystem::current_path("/");

  console::FindProgramDir(rt_);

  // The current directory belongs to the whole process, so it is moved back into the test's
  // directory before the result is checked.
  std::filesystem::current_path(dir_.path());
  EXPECT_EQ(rt_.vars.ProgramDir, "\\");
}

struct ClipDirCase {
  const char* name;
  std::string dir;
  std::string program_dir;
};

class UseClipDirTest : public StartUpTest, public ::testing::WithParamInterface<ClipDirCase> {};

// The directory is kept as written, only in DOS form: its case is left to the DOS name
// rules when the clips are opened.
TEST_P(UseClipDirTest, GivesTheDirectoryInDosForm) {
  console::UseClipDir(rt_, GetParam().dir);

  EXPECT_EQ(rt_.vars.ProgramDir, GetParam().program_dir);
}

// Each result ends in exactly one backslash, whether or not the input had a separator at its end,
// and a relative directory stays relative.
INSTANTIATE_TEST_SUITE_P(
    Directories, UseClipDirTest,
    ::testing::Values(ClipDirCase{"Absolute", "/srv/Clips", "\\srv\\Clips\\"},
                      ClipDirCase{"TrailingSeparator", "/srv/clips/", "\\srv\\clips\\"},
                      ClipDirCase{"Relative", "sounds", "sounds\\"},
                      ClipDirCase{"Current", ".", ".\\"}, ClipDirCase{"Root", "/", "\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program as start-up leaves it, with clips of its own in its directory.
class ClipDirCueTest : public testing_support::ConsoleFixture {};

// An upper-case name finds the lower-case directory, and the clips' names find files in
// capitals.
TEST_F(ClipDirCueTest, CuesPlayTheClipsOfTheNamedDirectory) {
  std::filesystem::create_directory(dir_.path() / "mine");
  dir_.WriteFile("mine/101.WAV", testing_support::OneSampleClip('k'));
  dir_.WriteFile("mine/102.WAV", testing_support::OneSampleClip('r'));
  // The program's own clips are there as well, so "KR" would show that the named directory was
  // passed over.
  InstallClips();

  console::UseClipDir(rt_, (dir_.path() / "MINE").string());
  sound::PlayKeyCue(rt_);
  sound::PlayReturnCue(rt_);

  EXPECT_EQ(Cues(), "kr");
}

// The program directory is shown upper-cased, and a directory beside the program's whose
// name differs from it only in case lends it no clips; the clips' names still find files
// in capitals.
TEST_F(ClipDirCueTest, CuesPlayTheClipsBesideTheProgramNotThoseOfASiblingDifferingInCase) {
  namespace fs = std::filesystem;
  // Needs a file system that tells "a" from "A"; on another the two would be one directory.
  fs::create_directory(dir_.path() / "a");
  fs::create_directory(dir_.path() / "A");
  dir_.WriteFile("a/101.WAV", testing_support::OneSampleClip('k'));
  dir_.WriteFile("a/102.wav", testing_support::OneSampleClip('r'));
  // Samples that must not be heard: an x or y among the cues means the sibling was used.
  dir_.WriteFile("A/101.wav", testing_support::OneSampleClip('x'));
  dir_.WriteFile("A/102.wav", testing_support::OneSampleClip('y'));
  // Links in the path of the test's directory are resolved first, so the path given to the program
  // and the expected text are built from the same names.
  const fs::path program_dir = fs::canonical(dir_.path()) / "a";
  host_.program_path = (program_dir / "scribomata").string();

  console::FindProgramDir(rt_);
  sound::PlayKeyCue(rt_);
  sound::PlayReturnCue(rt_);

  EXPECT_EQ(rt_.vars.ProgramDir, services::UpperCase(testing_support::DosPath(program_dir)) + "\\");
  EXPECT_EQ(Cues(), "kr");
}

// The user's own clip folder beside the program's clips ('K' and 'R'): what it holds when it
// is looked at decides, clip by clip.
struct OwnClipsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // in the folder: name, bytes
  std::vector<std::string> directories;                    // in the folder
  std::string cues;                                        // what the two cues played
  bool told_empty = false;                                 // "Non-existant file!" was printed
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the object's raw bytes.
void PrintTo(const OwnClipsCase& c, std::ostream* out) {
  *out << c.name;
}

class OwnClipsTest : public ClipDirCueTest, public ::testing::WithParamInterface<OwnClipsCase> {
 protected:
  // Only names the folder. Each test creates it when it needs one, which lets a test leave it
  // missing.
  std::filesystem::path OwnFolder() const { return dir_.path() / "share" / "clips"; }
};

TEST_P(OwnClipsTest, EachClipFoundInTheFolderPlaysInsteadOfTheProgramsOwn) {
  const OwnClipsCase& c = GetParam();
  InstallClips();
  std::filesystem::create_directories(OwnFolder());
  // Files are written before UseOwnClips is called, because the folder is looked at only then.
  for (const auto& [name, bytes] : c.files)
    dir_.WriteFile("share/clips/" + name, bytes);
  for (const std::string& name : c.directories)
    std::filesystem::create_directory(OwnFolder() / name);

  console::UseOwnClips(rt_, OwnFolder().string());
  sound::PlayKeyCue(rt_);
  sound::PlayReturnCue(rt_);

  EXPECT_EQ(Cues(), c.cues);
  // Compares two truth values, so the message must be absent in the cases that do not expect it,
  // too.
  EXPECT_EQ(Row(1) == "Non-existant file!", c.told_empty) << Row(1);
}

// The clips are chosen one by one: with only 101.wav in the folder the cues are "kR", the key cue
// from the folder and the return cue from the program. "RIFF" has four bytes and ends before the
// sample at offset 43, so it plays nothing. A directory named 101.wav, or a longer name such as
// 1010.wav, leaves the program's clip in use.
INSTANTIATE_TEST_SUITE_P(
    Folders, OwnClipsTest,
    ::testing::Values(
        OwnClipsCase{"Empty", {}, {}, "KR"},
        OwnClipsCase{"Both",
                     {{"101.wav", testing_support::OneSampleClip('k')},
                      {"102.wav", testing_support::OneSampleClip('r')}},
                     {},
                     "kr"},
        OwnClipsCase{"KeyAlone", {{"101.wav", testing_support::OneSampleClip('k')}}, {}, "kR"},
        OwnClipsCase{"ReturnAlone", {{"102.wav", testing_support::OneSampleClip('r')}}, {}, "Kr"},
        OwnClipsCase{"NamesInCapitals",
                     {{"101.WAV", testing_support::OneSampleClip('k')},
                      {"102.Wav", testing_support::OneSampleClip('r')}},
                     {},
                     "kr"},
        // Whatever the file holds, it is the clip: an empty one is told, a short one silent.
        OwnClipsCase{"EmptyKeyClip", {{"101.wav", ""}}, {}, "R", true},
        OwnClipsCase{"ShortReturnClip", {{"102.wav", "RIFF"}}, {}, "K"},
        OwnClipsCase{"DirectoryIsNoClip", {}, {"101.wav"}, "KR"},
        OwnClipsCase{"OtherNamesAreNoClips",
                     {{"101.wav.bak", testing_support::OneSampleClip('x')},
                      {"1010.wav", testing_support::OneSampleClip('y')}},
                     {},
                     "KR"}),
    [](const ::testing::TestParamInfo<OwnClipsCase>& info) { return info.param.name; });

TEST_F(OwnClipsTest, FolderNamedInOtherCaseIsFound) {
  InstallClips();
  std::filesystem::create_directories(OwnFolder());
  dir_.WriteFile("share/clips/101.wav", testing_support::OneSampleClip('k'));

  console::UseOwnClips(rt_, (dir_.path() / "SHARE" / "Clips").string());
  sound::PlayKeyCue(rt_);

  EXPECT_EQ(Cues(), "k");
}

// The folder is never created here, and that must be neither an error nor a reason for silence.
TEST_F(OwnClipsTest, MissingFolderLeavesTheProgramsClips) {
  InstallClips();
  console::UseOwnClips(rt_, OwnFolder().string());
  sound::PlayKeyCue(rt_);
  sound::PlayReturnCue(rt_);
  EXPECT_EQ(Cues(), "KR");
}

// The folder is looked at once: a clip put there later is not heard, and one taken away
// later is missed (the cue is silent) rather than replaced by the program's.
TEST_F(OwnClipsTest, FolderIsLookedAtOnceAtTheStart) {
  InstallClips();
  std::filesystem::create_directories(OwnFolder());
  dir_.WriteFile("share/clips/101.wav", testing_support::OneSampleClip('k'));

  console::UseOwnClips(rt_, OwnFolder().string());
  dir_.WriteFile("share/clips/102.wav", testing_support::OneSampleClip('r'));
  std::filesystem::remove(OwnFolder() / "101.wav");
  sound::PlayKeyCue(rt_);
  sound::PlayReturnCue(rt_);

  // The key cue is silent, as its clip was chosen and then removed, and the return cue is the
  // program's R, as 102.wav came too late.
  EXPECT_EQ(Cues(), "R");
}

TEST_F(StartUpTest, OwnClipFolderServesWithoutAClipDirectory) {
  SetBlaster("A220 I5 D1 T3");
  host_.program_path = "/opt/scribomata/scribomata";
  std::filesystem::create_directories(dir_.path() / "own");
  dir_.WriteFile("own/102.wav", testing_support::OneSampleClip('r'));

  // The folder is given relative to the current directory and is kept that way in ReturnClipDir.
  EXPECT_EQ(RunUntilEnd([&] { console::StartUp(rt_, {.clip_dir = "", .own_clip_dir = "own"}); }),
            std::nullopt);

  EXPECT_EQ(rt_.vars.ProgramDir, "\\OPT\\SCRIBOMATA\\");
  // An empty directory means that this cue has no clip of its own and uses ProgramDir.
  EXPECT_EQ(rt_.vars.KeyClipDir, "");
  EXPECT_EQ(rt_.vars.ReturnClipDir, "own\\");
}

// --clips names the directory of both clips: the own clip folder is not even looked at.
TEST_F(StartUpTest, ClipDirectoryWinsOverTheOwnClipFolder) {
  SetBlaster("A220 I5 D1 T3");
  std::filesystem::create_directories(dir_.path() / "own");
  dir_.WriteFile("own/101.wav", testing_support::OneSampleClip('k'));
  dir_.WriteFile("own/102.wav", testing_support::OneSampleClip('r'));

  EXPECT_EQ(RunUntilEnd(
                [&] { console::StartUp(rt_, {.clip_dir = "/srv/clips", .own_clip_dir = "own"}); }),
            std::nullopt);

  EXPECT_EQ(rt_.vars.ProgramDir, "\\srv\\clips\\");
  // Both clips exist in the own folder, so empty directories here show that it was passed over and
  // not just found empty.
  EXPECT_EQ(rt_.vars.KeyClipDir, "");
  EXPECT_EQ(rt_.vars.ReturnClipDir, "");
}

TEST_F(StartUpTest, ClipDirectoryTakesThePlaceOfTheProgramsDirectory) {
  SetBlaster("A220 I5 D1 T3");
  // Not even looked for: a program directory that could not be found would not matter.
  host_.program_path = "/lib64/ld-linux-x86-64.so.2";

  EXPECT_EQ(
      RunUntilEnd([&] { console::StartUp(rt_, {.clip_dir = "/srv/clips", .own_clip_dir = ""}); }),
      std::nullopt);

  EXPECT_EQ(rt_.vars.ProgramDir, "\\srv\\clips\\");
  EXPECT_EQ(Row(2), "Text color from 1 to 15, L to load, ESC to exit");
}

TEST_F(StartUpTest, AnsweringCardStartsTheMainLoop) {
  SetBlaster("A220 I5 D1 T3");
  host_.program_path = "/opt/scribomata/scribomata";

  // No key is scripted, so an empty status means that start-up handed over to the main loop.
  EXPECT_EQ(RunStartUp(), std::nullopt) << "the colour menu waits for a key";

  const auto& vars = rt_.vars;
  EXPECT_EQ(vars.TitleText, "<< Scribomata >>");
  EXPECT_EQ(vars.ProgramDir, "\\OPT\\SCRIBOMATA\\");
  EXPECT_EQ(vars.SbBase, 0x220);
  EXPECT_EQ(vars.SbDma, 1);
  EXPECT_EQ(vars.SampleRate, 22050);
  // A segment other than 0 shows that the clip buffer was allocated.
  EXPECT_NE(vars.ClipBufferSegment, 0);
  // Start-up resets the card twice even when it answers.
  EXPECT_EQ(Resets(), 2);
  EXPECT_EQ(Row(1), "<< Scribomata >>");
  EXPECT_EQ(Row(2), "Text color from 1 to 15, L to load, ESC to exit");
}

TEST_F(StartUpTest, CardThatMissesTheFirstResetStillRuns) {
  FakeDsp dsp(kBase, 2, 0xFF);
  // Puts the fake DSP on the sixteen ports from 0x220 to 0x22F, the base that BLASTER names below.
  machine_.bus().Map(kBase, kBase + 0xF, dsp);
  SetBlaster("A220 D1");

  EXPECT_EQ(RunStartUp(), std::nullopt);

  EXPECT_EQ(rt_.vars.SampleRate, 22050);
  // The menu line belongs to the main loop, so one missed reset did not end the program.
  EXPECT_EQ(Row(2), "Text color from 1 to 15, L to load, ESC to exit");
}

class NoCardTest : public StartUpTest {
 protected:
  NoCardTest() : StartUpTest(std::nullopt) {}
};

TEST_F(NoCardTest, SilentCardEndsTheProgramAfterTheSecondReset) {
  SetBlaster("A220 D1");

  EXPECT_EQ(RunStartUp(), 0);

  EXPECT_EQ(Row(1), "DSP failed to reset");
  // The second reset is tried before the program gives up, and no third follows.
  EXPECT_EQ(Resets(), 2);
  // The sample rate is still at its start value, so the failed reset ended start-up before the
  // rate was set.
  EXPECT_EQ(rt_.vars.SampleRate, 0);
}

class UnusableBaseTest : public StartUpTest, public ::testing::WithParamInterface<std::string> {};

// Base 0 stands for no usable base: the reset fails at once, with the same message as a silent
// card but without a port access.
TEST_P(UnusableBaseTest, FailsTheResetWithoutTouchingAPort) {
  SetBlaster(GetParam());

  EXPECT_EQ(RunStartUp(), 0);

  EXPECT_EQ(Row(1), "DSP failed to reset");
  EXPECT_TRUE(trace_.empty());
}

// The first three leave the base at 0: one has no A field, one is too large for sixteen bits and
// one names 0 itself.
INSTANTIATE_TEST_SUITE_P(Values, UnusableBaseTest,
                         ::testing::Values("D1 I5", "A10000 D1", "A0 D1",
                                           // Every "A" starts a field holding the rest: the
                                           // collected text fills up and is read once.
                                           std::string(100000, 'A')));

TEST_F(StartUpTest, NoRoomForTheClipBufferIsAnUncaughtFailure) {
  // Set after the fixture is built, so the limit meets only what start-up itself allocates.
  machine_.memory().SetLimit(0);
  SetBlaster("A220 D1");

  // RunUntilEnd does not catch a ServiceError, so StartUp is called directly to look at the error
  // number.
  try {
    console::StartUp(rt_);
    FAIL() << "start-up went on";
  } catch (const services::ServiceError& failure) {
    EXPECT_EQ(failure.number(), services::kOutOfMemory);
  }
  // An empty title and no port access show that the buffer is allocated before the title is set
  // and before the card is touched.
  EXPECT_EQ(rt_.vars.TitleText, "");
  EXPECT_TRUE(trace_.empty());
}

}  // namespace
