/*
 * Drives the system services through the runtime rt_ and checks both what they return and what
 * reaches the host, the machine and the disk. A program end arrives as a ProgramEnd exception
 * carrying a status, and a failed service as a ServiceError carrying a number, so tests that
 * expect one must also fail when the call simply returns. The later tests follow a program to its
 * end: an uncaught failure is reported on the screen and waits for a key, and then closing the
 * files may still turn success into status 255. Some tests change state of the whole process, such
 * as the current directory or an open descriptor.
 */
#include "services/system.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "services/pc_keys.h"
#include "services/program_end.h"
#include "support/program_fixture.h"

namespace {

using services::ProgramEnd;
using services::ServiceError;

class SystemTest : public testing_support::ProgramFixture {
 protected:
  // Swaps the separators and nothing else: no drive letter is added and the case stays. Tests use
  // it to build paths for the services and to build expected results.
  static std::string DosForm(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
};

TEST_F(SystemTest, PollKeyTakesQueuedKeysInOrderAndGivesEmptyWhenNone) {
  EXPECT_EQ(services::PollKey(rt_), "");
  host_.keys().Push("\r");
  host_.keys().Push(testing_support::ExtendedKey(services::kScanUp));
  EXPECT_EQ(services::PollKey(rt_), "\r");
  // The length is given because the string starts with a zero byte, which would otherwise end it
  // at once. An extended key comes back as that zero followed by its scan code, here the letter H.
  EXPECT_EQ(services::PollKey(rt_), std::string("\0H", 2));
  EXPECT_EQ(services::PollKey(rt_), "");
}

// Typed ahead, "5x" would pick a colour and start a new text before the program ends.
TEST_F(SystemTest, AfterATerminationSignalQueuedKeysAreLeftUnread) {
  host_.keys().Push("5");
  host_.keys().Push("x");
  // The keys are queued before the termination is requested, so the empty answer from PollKey
  // shows that the request outranks them. WaitForKey must not be satisfied by them either, and
  // ends the program with the host's status.
  host_.TerminateAtNextWait();
  EXPECT_EQ(services::PollKey(rt_), "");
  try {
    services::WaitForKey(rt_);
    FAIL() << "no end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status(), host_.TerminationStatus());
  }
}

TEST_F(SystemTest, WaitForKeyReturnsWithAKeyQueued) {
  host_.Script("a");
  services::WaitForKey(rt_);
  // The wait leaves the key in the queue, so a caller has to fetch it with PollKey afterwards.
  EXPECT_EQ(services::PollKey(rt_), "a");
}

TEST_F(SystemTest, TerminationWhileWaitingEndsTheProgram) {
  host_.TerminateAtNextWait();
  try {
    services::WaitForKey(rt_);
    // FAIL leaves the test here, so a wait that returns normally is not mistaken for an end.
    FAIL() << "no end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status(), host_.TerminationStatus());
  }
}

TEST_F(SystemTest, WaitForDeviceWithNothingRunningWaitsUntilTheDeadline) {
  // With no device running, nothing can end the wait early. The clock must stand exactly on the
  // deadline afterwards, neither before nor past it.
  services::WaitForDevice(rt_, 5000);
  EXPECT_EQ(host_.clock.NowMicros(), 5000u);
}

TEST_F(SystemTest, NowMicrosIsTheMachineTimeThatDeadlinesCountIn) {
  const std::uint64_t start = services::NowMicros(rt_);
  EXPECT_EQ(start, host_.clock.NowMicros());
  // The deadline is a point in time, not a duration, which is why start is added to the 700
  // microseconds.
  services::WaitForDevice(rt_, start + 700);
  EXPECT_EQ(services::NowMicros(rt_), start + 700);
}

TEST_F(SystemTest, ShowScreenPresentsTheDisplay) {
  services::ShowScreen(rt_);
  EXPECT_EQ(host_.display_.presents, 1);
}

TEST_F(SystemTest, EnvironmentValueMatchesTheNameExactly) {
  // The list holds a case for each rule. BLASTER appears twice and the first entry wins; "blaster"
  // is a separate name; BLAS is a mere beginning of other names and finds nothing. The value
  // starts after the first equals sign, so EQ gives "a=b". An empty value, a missing name and an
  // entry without an equals sign all give an empty string.
  host_.environment_ = {"PATH=/bin", "blaster=lower", "BLASTER=A220 I5 D1 T3", "BLASTER=second",
                        "EMPTY=",    "EQ=a=b",        "BLAST=short",           "NOEQUALS"};
  EXPECT_EQ(services::EnvironmentValue(rt_, "BLASTER"), "A220 I5 D1 T3");
  EXPECT_EQ(services::EnvironmentValue(rt_, "blaster"), "lower");
  EXPECT_EQ(services::EnvironmentValue(rt_, "Blaster"), "");
  EXPECT_EQ(services::EnvironmentValue(rt_, "BLAS"), "");
  EXPECT_EQ(services::EnvironmentValue(rt_, "EMPTY"), "");
  EXPECT_EQ(services::EnvironmentValue(rt_, "EQ"), "a=b");
  EXPECT_EQ(services::EnvironmentValue(rt_, "NOEQUALS"), "");
  EXPECT_EQ(services::EnvironmentValue(rt_, "MISSING"), "");
}

TEST_F(SystemTest, EnvironmentNameEmptyOrWithBlankOrEqualsRaises5) {
  // "BLASTER " shows that a trailing blank is refused and not trimmed away. An equals sign is
  // refused as well, since it separates name and value in the environment.
  for (const std::string name : {"", " ", "A B", "A=B", "=", "BLASTER "}) {
    try {
      services::EnvironmentValue(rt_, name);
      ADD_FAILURE() << "\"" << name << "\" raised nothing";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number(), 5) << name;
    }
  }
}

TEST_F(SystemTest, CurrentDirectoryUsesBackslashesWithoutATrailingOne) {
  std::filesystem::path nested = dir_.path() / "home" / "ann" / "novel";
  std::filesystem::create_directories(nested);
  std::filesystem::current_path(nested);
  std::string dos = services::CurrentDirectory(rt_);
  // The expected path is read back from the system instead of taken from nested, because the two
  // differ when the temporary directory is reached through a symbolic link.
  EXPECT_EQ(dos, DosForm(std::filesystem::current_path().string()));
  EXPECT_TRUE(dos.ends_with("\\home\\ann\\novel")) << dos;
  EXPECT_EQ(dos.find('/'), std::string::npos);
}

TEST_F(SystemTest, CurrentDirectoryOfTheRootIsOneBackslash) {
  // The root is the one directory whose path consists of its separator, so here the backslash at
  // the end has to stay.
  std::filesystem::current_path("/");
  EXPECT_EQ(services::CurrentDirectory(rt_), "\\");
}

TEST_F(SystemTest, CurrentDirectoryThatCannotBeReadRaises68) {
  std::filesystem::path gone = dir_.path() / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  // Linux lets a process remove the directory it stands in; asking for the current directory then
  // fails, which is the failure wanted here.
  std::filesystem::remove(gone);
  try {
    services::CurrentDirectory(rt_);
    FAIL() << "no failure";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.number(), 68);
    EXPECT_STREQ(e.what(), "Device unavailable");
  }
}

TEST_F(SystemTest, ProgramPathIsTheHostsPathUnchanged) {
  // Mixed case and forward slashes must come through as they are, unlike the current directory,
  // which is turned into DOS form.
  host_.program_path = "/opt/Tools/type.exe";
  EXPECT_EQ(services::ProgramPath(rt_), "/opt/Tools/type.exe");
}

// What a clip folder holds at the start: a name stands for a file whatever the file holds,
// by the DOS name rules; a directory, a dangling link or nothing is no file.
TEST_F(SystemTest, NamesAFileFindsFilesOfAnyContentButNoDirectory) {
  namespace fs = std::filesystem;
  // Creates "own" and, inside it, a directory with a clip's name, so that the name alone cannot
  // decide the answer.
  fs::create_directories(dir_.path() / "own" / "dir.wav");
  dir_.WriteFile("own/clip.wav", "RIFF");
  dir_.WriteFile("own/EMPTY.WAV", "");
  // Creating a symbolic link does not check its target. As gone.wav does not exist, this link
  // dangles, while the next one leads to a real file.
  fs::create_symlink(dir_.path() / "own" / "gone.wav", dir_.path() / "own" / "dangling.wav");
  fs::create_symlink(dir_.path() / "own" / "clip.wav", dir_.path() / "own" / "link.wav");
  // The trailing backslash is added here because the names below are appended directly.
  const std::string own = DosForm((dir_.path() / "own").string()) + "\\";
  struct Name {
    const char* name;
    bool file;
  };
  // CLIP.WAV must find clip.wav and empty.wav must find EMPTY.WAV, so case is ignored in both
  // directions. The last name has a good file part under a directory that does not exist.
  for (const Name& n : {Name{"clip.wav", true}, Name{"CLIP.WAV", true}, Name{"empty.wav", true},
                        Name{"link.wav", true}, Name{"dir.wav", false}, Name{"dangling.wav", false},
                        Name{"missing.wav", false}, Name{"missing\\clip.wav", false}}) {
    EXPECT_EQ(services::NamesAFile(rt_, own + n.name), n.file) << n.name;
  }
  // The directory part of the path follows the same rule: "OWN" finds the directory "own".
  EXPECT_TRUE(services::NamesAFile(rt_, DosForm((dir_.path() / "OWN").string()) + "\\clip.wav"));
}

TEST_F(SystemTest, PortsReachTheMachineBusWithTheLowEightBits) {
  std::vector<machine::PortAccess> accesses;
  // The tap sees accesses in the order they happen, so a single comparison at the end checks
  // ports, values, directions and order together.
  machine_.bus().SetTap([&](const machine::PortAccess& a) { accesses.push_back(a); });
  // 0x1D1 keeps its low eight bits and goes out as 0xD1; the -1 further down goes out as 0xFF in
  // the same way.
  services::PortOut(rt_, 0x2F0, 0x1D1);
  EXPECT_EQ(services::PortIn(rt_, 0x2F0), 0xFF);  // nothing answers there
  services::PortOut(rt_, 0xFFFF, -1);
  using Kind = machine::PortAccess::Kind;
  EXPECT_EQ(accesses,
            (std::vector<machine::PortAccess>{
                {Kind::kOut, 0x2F0, 0xD1}, {Kind::kIn, 0x2F0, 0xFF}, {Kind::kOut, 0xFFFF, 0xFF}}));
}

TEST_F(SystemTest, PortsOutsideTheRangeRaise5) {
  // Valid ports run from 0 to 0xFFFF, and the calls try the first number beyond either end.
  EXPECT_THROW(services::PortIn(rt_, -1), ServiceError);
  EXPECT_THROW(services::PortIn(rt_, 0x10000), ServiceError);
  EXPECT_THROW(services::PortOut(rt_, -1, 0), ServiceError);
  EXPECT_THROW(services::PortOut(rt_, 0x10000, 0), ServiceError);
}

TEST_F(SystemTest, ReserveMemoryRaises7WhenThereIsNoRoom) {
  machine::FarAddress block = services::ReserveMemory(rt_, 32767);
  EXPECT_GT(block.Physical(), 0u);
  // The same request has just succeeded, so the failure that follows comes from the lowered limit
  // and not from the size.
  machine_.memory().SetLimit(0);
  try {
    services::ReserveMemory(rt_, 32767);
    FAIL() << "no failure";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.number(), 7);
  }
}

TEST_F(SystemTest, WriteMemoryCopiesFromTheFarAddressOn) {
  const machine::FarAddress block = services::ReserveMemory(rt_, 4);
  // A zero byte would stop a copy that treats the data as text, and 0x80 and 0xFF would show a
  // mistake with signed values.
  const std::vector<std::uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF};
  services::WriteMemory(rt_, block, bytes);
  std::vector<std::uint8_t> read(bytes.size());
  machine_.memory().Read(block.Physical(), read.data(), read.size());
  EXPECT_EQ(read, bytes);
}

TEST_F(SystemTest, WriteMemoryWrapsAtOneMebibyte) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  // The segment counts sixteen bytes per step: 0xFFFF times 16 plus 0x000F is 0xFFFFF, the last
  // byte of the first mebibyte. The second byte would land on 0x100000 and wraps to 0.
  services::WriteMemory(rt_, machine::FarAddress{0xFFFF, 0x000F}, bytes);
  EXPECT_EQ(machine_.memory().Read(0xFFFFF), 1);
  EXPECT_EQ(machine_.memory().Read(0x00000), 2);
  EXPECT_EQ(machine_.memory().Read(0x00001), 3);
}

TEST_F(SystemTest, EndProgramClosesEveryFileThenEndsWithStatus0) {
  rt_.files.OpenFile("OUT.TXT", 1, services::FileMode::kOutput);
  // The file is still open when the program ends, so finding the text on disk afterwards shows
  // that it was written out before the end was raised.
  rt_.files.WriteText(1, "kept");
  try {
    services::EndProgram(rt_);
    ADD_FAILURE() << "no end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status(), 0);
  }
  EXPECT_FALSE(rt_.files.IsOpen(1));
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "kept");
}

class UncaughtFailureTest : public testing_support::ProgramFixture {
 protected:
  // Builds a failure as if it had come from the named module, and passes back the exit status that
  // the report returns.
  int Report(int number, const std::string& module) {
    ServiceError failure(number);
    failure.set_module(module);
    return services::ReportUncaughtFailure(rt_, failure);
  }
};

TEST_F(UncaughtFailureTest, ReportsOnANewLineThenWaitsForOneFreshKey) {
  // After "typed" the cursor is on column 6, not column 1, so the report has to begin on a new
  // line, row 6.
  rt_.screen.PlaceCursor(5, 1);
  rt_.screen.PrintText("typed");
  rt_.files.OpenFile("OPEN.TXT", 3, services::FileMode::kOutput);
  host_.keys().Push("a");  // typed before the failure: not the answer
  // A pushed key is in the queue already and must be thrown away; the scripted one arrives during
  // the wait. One wait, an empty script and an empty queue together show that "z" was the answer.
  host_.Script("z");

  EXPECT_EQ(Report(53, "DMAWAV"), 255);

  EXPECT_EQ(rt_.screen.RowText(5).substr(0, 6), "typed ");
  std::string message = "File not found in module DMAWAV";
  // One character more than the message is compared, so that text added behind it would be
  // noticed.
  EXPECT_EQ(rt_.screen.RowText(6).substr(0, message.size() + 1), message + " ");
  std::string prompt = "Press any key to return to system";
  EXPECT_EQ(rt_.screen.RowText(7).substr(0, prompt.size() + 1), prompt + " ");
  EXPECT_EQ(rt_.screen.CursorRow(), 7);
  // No line end follows the prompt on the screen: its 33 characters leave the cursor on column 34.
  EXPECT_EQ(rt_.screen.CursorColumn(), static_cast<int>(prompt.size()) + 1);
  EXPECT_FALSE(rt_.files.IsOpen(3));
  EXPECT_EQ(host_.key_waits, 1);
  EXPECT_EQ(host_.ScriptLeft(), 0u);
  EXPECT_TRUE(host_.keys().Empty());
  EXPECT_GE(host_.display_.presents, 1);
}

// The copy that outlives the screen.
TEST(UncaughtFailureLinesTest, AreTheReportsLinesWithTheirEnds) {
  services::ServiceError failure(53);
  failure.set_module("DMAWAV");
  EXPECT_EQ(services::UncaughtFailureLines(failure),
            "File not found in module DMAWAV\nPress any key to return to system\n");
}

TEST_F(UncaughtFailureTest, AtColumn1NoEmptyLineComesFirst) {
  rt_.screen.PlaceCursor(5, 1);
  host_.Script("z");
  Report(5, "MAIN");
  EXPECT_EQ(rt_.screen.RowText(5).substr(0, 30), "Illegal function call in modul");
  EXPECT_EQ(rt_.screen.RowText(6).substr(0, 5), "Press");
}

TEST_F(UncaughtFailureTest, AtTheBottomTheReportScrollsUp) {
  // "x" stands in column 10 of row 24. The new line before the report scrolls it to row 23 and the
  // end of the message to row 22, so message and prompt fill the last two rows.
  rt_.screen.PlaceCursor(24, 10);
  rt_.screen.PrintText("x");
  host_.Script("z");
  Report(61, "MAIN");
  EXPECT_EQ(rt_.screen.RowText(22).substr(9, 1), "x");
  EXPECT_EQ(rt_.screen.RowText(23).substr(0, 23), "Disk full in module MAI");
  EXPECT_EQ(rt_.screen.RowText(24).substr(0, 5), "Press");
}

TEST_F(UncaughtFailureTest, TerminationWhileWaitingStillEndsWith255) {
  // The termination ends the wait for a key, yet the failure decides the status: 255 comes back
  // and no ProgramEnd gets out.
  host_.TerminateAtNextWait();
  EXPECT_EQ(Report(57, "MAIN"), 255);
}

// Closes the descriptor of the open file behind the file table's back: its sync and its
// close then fail as on a disk that has gone away.
void LoseDescriptorOf(const std::filesystem::path& file) {
  // The links under /proc/self/fd name resolved paths, so the file's own path must be resolved too
  // before they can be compared.
  const std::filesystem::path target = std::filesystem::canonical(file);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error code keeps an entry that cannot be read from throwing; it gives an empty path,
    // which does not match.
    if (std::filesystem::read_symlink(entry.path(), error) == target) {
      // Each entry is named after its descriptor number. The function returns straight after
      // closing, so the walk does not go on over a directory that has just changed.
      close(std::stoi(entry.path().filename().string()));
      return;
    }
  }
  // Without this failure the test would go on with a disk that works and check the wrong case.
  ADD_FAILURE() << "no descriptor of " << file;
}

struct EndCase {
  const char* name;
  int status;       // as the program ended
  bool disk_fails;  // under OUT.TXT; KEPT.TXT closes well
  int final_status;
};

// The fixture is already a GoogleTest class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second test base.
class CloseFilesAtEndTest : public testing_support::ProgramFixture,
                            public ::testing::WithParamInterface<EndCase> {};

TEST_P(CloseFilesAtEndTest, NamesTheFileThatFailedAndEndsWith255InsteadOfSuccess) {
  const EndCase& c = GetParam();
  rt_.files.OpenFile("OUT.TXT", 1, services::FileMode::kOutput);
  rt_.files.WriteText(1, "typed");
  rt_.files.OpenFile("KEPT.TXT", 2, services::FileMode::kAppend);
  rt_.files.WriteText(2, "kept");
  // The descriptor is closed after both writes, so the trouble first shows while the files are
  // being closed.
  if (c.disk_fails)
    LoseDescriptorOf(dir_.path() / "OUT.TXT");

  const services::ProgramOutcome outcome = services::CloseFilesAtEnd(rt_, c.status);

  EXPECT_EQ(outcome.status, c.final_status);
  if (c.disk_fails) {
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{"OUT.TXT could not be written to disk: Device I/O error"});
  } else {
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "typed");
  }
  // File 1 counts as closed although closing it failed, and that failure must not keep file 2 from
  // being closed and written.
  EXPECT_FALSE(rt_.files.IsOpen(1));
  EXPECT_FALSE(rt_.files.IsOpen(2));
  EXPECT_EQ(dir_.ReadFile("KEPT.TXT"), "kept");
}

// A failing disk changes only success: 0 becomes 255, while a status that already tells of a
// failure or a signal stays. 128 + 15 = 143 is the usual shell form for an end by signal 15.
INSTANTIATE_TEST_SUITE_P(
    Ends, CloseFilesAtEndTest,
    ::testing::Values(EndCase{"Success", 0, false, 0},
                      EndCase{"SuccessOnAFailingDisk", 0, true, 255},
                      EndCase{"SignalOnAFailingDisk", 128 + 15, true, 128 + 15},
                      EndCase{"UncaughtFailureOnAFailingDisk", 255, true, 255}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
