#include "host/seam/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_conditions.h"
#include "support/headless_host.h"
#include "support/shim/file_calls.h"

namespace {

namespace fs = std::filesystem;
namespace file_calls = testing_support::file_calls;
using host::FileStatus;
using host::OpenMode;

std::string UpperDosPath(const fs::path& path) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("Home/Ann");
    dir.WriteFile("Home/Ann/101.wav", "clip");
    fs::create_directory("dup");
    dir.WriteFile("dup/abc", "lower");
    dir.WriteFile("dup/ABC", "upper");
    // Host names with backslashes, beside a directory that holds the first piece's name.
    fs::create_directories("Opt/a\\b");
    fs::create_directories("Opt/x\\y\\z");
    fs::create_directory("Opt/a");
    dir.WriteFile("Opt/a\\b/101.wav", "clip");
    dir.WriteFile("Opt/x\\y\\z/102.wav", "clip");
  }

  void ExpectRenamesNeverReplaceAFile();

  testing_support::TempDirectory dir;
  host::FileSystem file_system;
};

struct NameCase {
  std::string dos_name;
  FileStatus status;
  std::string host_path;  // relative to the temporary directory
};

TEST_F(FileSystemTest, MapsDosNamesToHostPaths) {
  const std::vector<NameCase> cases = {
      {"Home\\Ann\\101.wav", FileStatus::kOk, "Home/Ann/101.wav"},
      {"HOME\\ANN\\101.WAV", FileStatus::kOk, "Home/Ann/101.wav"},
      {"home/ann/101.Wav", FileStatus::kOk, "Home/Ann/101.wav"},
      {"HOME\\\\ANN\\101.WAV", FileStatus::kOk, "Home/Ann/101.wav"},
      {".\\HOME\\..\\HOME\\ANN", FileStatus::kOk, "./Home/../Home/Ann"},
      {"HOME\\ANN\\", FileStatus::kOk, "Home/Ann/"},
      // New files take the name as written.
      {"HOME\\ANN\\New.Txt", FileStatus::kOk, "Home/Ann/New.Txt"},
      // An exact match wins; otherwise the first match in byte order.
      {"DUP\\abc", FileStatus::kOk, "dup/abc"},
      {"DUP\\ABC", FileStatus::kOk, "dup/ABC"},
      {"DUP\\Abc", FileStatus::kOk, "dup/ABC"},
      // A name with backslashes of its own is found where the pieces lead nowhere.
      {"OPT\\A\\B\\101.WAV", FileStatus::kOk, "Opt/a\\b/101.wav"},
      {"OPT\\X\\Y\\Z\\102.WAV", FileStatus::kOk, "Opt/x\\y\\z/102.wav"},
      {"OPT\\A\\B\\New.wav", FileStatus::kOk, "Opt/a\\b/New.wav"},
      {"OPT\\A\\New.wav", FileStatus::kOk, "Opt/a/New.wav"},
      {"OPT\\Q\\New.wav", FileStatus::kPathNotFound, ""},  // no new name holds a backslash
      {"OPT/A/B/101.WAV", FileStatus::kPathNotFound, ""},  // a slash only separates
      {"HOME\\BOB\\101.WAV", FileStatus::kPathNotFound, ""},
      {"HOME\\ANN\\101.WAV\\X", FileStatus::kPathNotFound, ""},
      {std::string("A\0B", 3), FileStatus::kBadName, ""},
      {std::string(300, 'n'), FileStatus::kBadName, ""},
      {"", FileStatus::kBadName, ""},
  };
  for (const NameCase& c : cases) {
    std::string path;
    EXPECT_EQ(file_system.ToHostPath(c.dos_name, path), c.status) << c.dos_name;
    EXPECT_EQ(path, c.host_path) << c.dos_name;
  }
}

// What a search found is remembered, and given up as soon as the directory changes.
TEST_F(FileSystemTest, RememberedSearchesFollowEveryChangeOfTheDirectory) {
  host::FileSystem remembering(0);  // remembers even what changed a moment ago
  struct Step {
    const char* what;
    std::function<void()> change;
    FileStatus status;
    std::string host_path;
  };
  const std::vector<Step> steps = {
      {"first search", [] {}, FileStatus::kOk, "Home/Ann/101.wav"},
      {"remembered", [] {}, FileStatus::kOk, "Home/Ann/101.wav"},
      {"renamed", [] { fs::rename("Home", "hOme"); }, FileStatus::kOk, "hOme/Ann/101.wav"},
      {"exact name made", [] { fs::create_directories("HOME/ANN"); }, FileStatus::kOk,
       "HOME/ANN/101.WAV"},
      {"earlier match made",
       [] {
         fs::remove_all("HOME");
         fs::create_directories("HOme/Ann");
       },
       FileStatus::kOk, "HOme/Ann/101.WAV"},
      {"all gone",
       [] {
         fs::remove_all("HOme");
         fs::remove_all("hOme");
       },
       FileStatus::kPathNotFound, ""},
  };
  for (const Step& step : steps) {
    // A change in the same clock tick as the one before could leave the change time as it
    // was; a user's edits are never that close to a search.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    step.change();
    std::string path;
    EXPECT_EQ(remembering.ToHostPath("HOME\\ANN\\101.WAV", path), step.status) << step.what;
    EXPECT_EQ(path, step.host_path) << step.what;
  }
}

// As the program's upper-cased path names its clips, a backslash in a directory's name
// shown as a separator like the others.
TEST_F(FileSystemTest, AbsoluteUpperCaseNameFindsTheFile) {
  for (const char* clip : {"Home/Ann/101.wav", "Opt/a\\b/101.wav"}) {
    const std::string name = UpperDosPath(fs::canonical(dir.path()) / clip);
    host::OpenResult opened = file_system.Open(name, OpenMode::kRead);
    ASSERT_EQ(opened.status, FileStatus::kOk) << name;
    char bytes[8] = {};
    std::size_t count = 0;
    EXPECT_EQ(opened.file.Read(bytes, sizeof bytes, count), FileStatus::kOk);
    EXPECT_EQ(std::string(bytes, count), "clip");
  }
}

// The program's own directory beside one whose name differs only in case: once anchored,
// its upper-cased name leads to it, and the names in it still go by the DOS rules.
TEST_F(FileSystemTest, AnchoredDirectoryWinsOverASiblingThatDiffersInCase) {
  for (const char* directory : {"Tools/a", "Tools/A", "Opt/A\\B"})
    fs::create_directories(directory);
  dir.WriteFile("Tools/a/101.WAV", "own");
  dir.WriteFile("Tools/A/101.wav", "sibling's");
  dir.WriteFile("Opt/A\\B/101.wav", "sibling's");
  const fs::path top = fs::canonical(dir.path());
  struct Case {
    const char* anchor;  // below the test's directory; nullptr: none
    const char* name;    // as the program names it, upper-cased below the test's directory
    const char* host_path;
  };
  const std::vector<Case> cases = {
      {nullptr, "TOOLS\\A\\101.WAV", "Tools/A/101.wav"},
      {"Tools/a", "TOOLS\\A\\101.WAV", "Tools/a/101.WAV"},
      {"Tools/a/", "tools/a/101.wav", "Tools/a/101.WAV"},
      {"Tools/a", "TOOLS\\A\\New.txt", "Tools/a/New.txt"},
      // Beyond the anchored directory the names are found as ever.
      {"Tools/a", "TOOLS\\A.TXT", "Tools/A.TXT"},
      {"Tools/A", "TOOLS\\A\\101.WAV", "Tools/A/101.wav"},
      // A backslash in an anchored name stands for the separator the program shows there.
      {nullptr, "OPT\\A\\B\\101.WAV", "Opt/A\\B/101.wav"},
      {"Opt/a\\b", "OPT\\A\\B\\101.WAV", "Opt/a\\b/101.wav"},
  };
  for (const Case& c : cases) {
    host::FileSystem anchored;
    if (c.anchor != nullptr)
      anchored.AnchorDirectory((top / c.anchor).string());
    const std::string name = UpperDosPath(top) + "\\" + c.name;
    std::string path;
    EXPECT_EQ(anchored.ToHostPath(name, path), FileStatus::kOk) << name;
    EXPECT_EQ(path, (top / c.host_path).string()) << name;
  }
}

// A name that stands as written is opened with no look at the directories on the way, an
// anchored one too; one that does not is resolved once.
TEST_F(FileSystemTest, NameAsWrittenIsOpenedWithoutALookup) {
  const fs::path top = fs::canonical(dir.path());
  host::FileSystem anchored;
  anchored.AnchorDirectory((top / "Home/Ann").string());
  struct Case {
    const host::FileSystem* file_system;
    std::string name;
    int opens;
    bool looked_up;
  };
  const std::vector<Case> cases = {
      {&file_system, "Home\\Ann\\101.wav", 1, false},
      {&file_system, "Home/Ann/101.wav", 1, false},
      {&file_system, (top / "Home/Ann/101.wav").string(), 1, false},
      {&anchored, UpperDosPath(top / "Home/Ann") + "\\101.wav", 1, false},
      {&file_system, "HOME\\ANN\\101.WAV", 2, true},
      {&anchored, UpperDosPath(top / "Home/Ann") + "\\101.WAV", 2, true},
  };
  for (const Case& c : cases) {
    host::OpenResult opened;
    {
      const file_calls::ScopedCallCount count;
      opened = c.file_system->Open(c.name, OpenMode::kRead);
      EXPECT_EQ(count.counts().opens, c.opens) << c.name;
      EXPECT_EQ(count.counts().path_lookups + count.counts().directory_reads > 0, c.looked_up)
          << c.name;
    }
    ASSERT_EQ(opened.status, FileStatus::kOk) << c.name;
    char bytes[8] = {};
    std::size_t count = 0;
    EXPECT_EQ(opened.file.Read(bytes, sizeof bytes, count), FileStatus::kOk);
    EXPECT_EQ(std::string(bytes, count), "clip") << c.name;
  }
}

// The caller's refusal comes once the file is open and before a writer empties or locks it.
TEST_F(FileSystemTest, RefusedFileIsLeftAsItWas) {
  dir.WriteFile("kept.txt", "kept");
  const std::optional<host::FileIdentity> identity = file_system.Identify("KEPT.TXT");
  ASSERT_TRUE(identity.has_value());
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kWriteTruncate, OpenMode::kAppend,
                        OpenMode::kReadWrite, OpenMode::kReadCreate, OpenMode::kReadExisting}) {
    std::optional<host::FileIdentity> asked;
    host::OpenResult opened =
        file_system.Open("KEPT.TXT", mode, [&](const host::FileIdentity& file) {
          asked = file;
          return true;
        });
    EXPECT_EQ(opened.status, FileStatus::kRefused) << "mode " << static_cast<int>(mode);
    EXPECT_FALSE(opened.file.is_open());
    EXPECT_EQ(asked, identity) << "mode " << static_cast<int>(mode);
  }
  EXPECT_EQ(dir.ReadFile("kept.txt"), "kept");
  EXPECT_EQ(file_system.Open("KEPT.TXT", OpenMode::kAppend).status, FileStatus::kOk)
      << "a refused writer left a lock behind";
  EXPECT_EQ(file_system
                .Open("NEW.TXT", OpenMode::kAppend, [](const host::FileIdentity&) { return false; })
                .status,
            FileStatus::kOk);
}

// Bytes only ever read: the file is made when missing, but never opened for writing.
TEST_F(FileSystemTest, ReadCreateMakesAMissingFileAndNeverWrites) {
  for (const char* name : {"NEW.BIN", "HOME\\ANN\\101.WAV"}) {
    host::OpenResult opened;
    {
      const file_calls::ScopedCallCount count;
      opened = file_system.Open(name, OpenMode::kReadCreate);
      EXPECT_EQ(count.counts().opens_for_writing, 0) << name;
    }
    ASSERT_EQ(opened.status, FileStatus::kOk) << name;
    EXPECT_FALSE(opened.file.writable()) << name;
    EXPECT_EQ(opened.file.Write("x", 1), FileStatus::kReadOnly) << name;
  }
  EXPECT_TRUE(fs::exists("NEW.BIN")) << "created under the name as written";
  EXPECT_EQ(fs::file_size("NEW.BIN"), 0u);
  EXPECT_EQ(dir.ReadFile("Home/Ann/101.wav"), "clip");
}

// The same open for a file that must be there: nothing is made, in any directory.
TEST_F(FileSystemTest, ReadExistingOpensOnlyAFileThatIsThere) {
  host::OpenResult opened = file_system.Open("HOME\\ANN\\101.WAV", OpenMode::kReadExisting);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  EXPECT_FALSE(opened.file.writable());
  for (const char* name : {"NEW.BIN", "HOME\\ANN\\102.WAV"}) {
    const file_calls::ScopedCallCount count;
    EXPECT_EQ(file_system.Open(name, OpenMode::kReadExisting).status, FileStatus::kNotFound)
        << name;
    EXPECT_EQ(count.counts().opens_for_writing, 0) << name;
  }
  EXPECT_FALSE(fs::exists("NEW.BIN"));
  EXPECT_FALSE(fs::exists("Home/Ann/102.wav"));
}

// A regular file that ends before the bytes asked for says so in one read.
TEST_F(FileSystemTest, ShortFileIsReadInOneGo) {
  host::OpenResult opened = file_system.Open("HOME\\ANN\\101.WAV", OpenMode::kRead);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  char bytes[64] = {};
  std::size_t count = 0;
  const file_calls::ScopedCallCount calls;
  EXPECT_EQ(opened.file.ReadAt(1, bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "lip");
  EXPECT_EQ(calls.counts().positioned_reads, 1);
}

TEST_F(FileSystemTest, CurrentDirectoryIsTheHostPath) {
  EXPECT_EQ(file_system.CurrentDirectory(), fs::canonical(dir.path()).string());
}

struct OpenCase {
  std::string dos_name;
  OpenMode mode;
  FileStatus status;
};

TEST_F(FileSystemTest, OpenReportsWhyItFailed) {
  const std::vector<OpenCase> cases = {
      {"MISSING.TXT", OpenMode::kRead, FileStatus::kNotFound},
      {"NODIR\\X.TXT", OpenMode::kRead, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kWriteTruncate, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kAppend, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kReadWrite, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kReadCreate, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kReadExisting, FileStatus::kPathNotFound},
      {"HOME", OpenMode::kRead, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kWriteTruncate, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kAppend, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kReadWrite, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kReadCreate, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kReadExisting, FileStatus::kIsDirectory},
      {std::string(300, 'n'), OpenMode::kWriteTruncate, FileStatus::kBadName},
  };
  for (const OpenCase& c : cases) {
    host::OpenResult opened = file_system.Open(c.dos_name, c.mode);
    EXPECT_EQ(opened.status, c.status) << c.dos_name << " mode " << static_cast<int>(c.mode);
    EXPECT_FALSE(opened.file.is_open());
  }
  EXPECT_FALSE(fs::exists("MISSING.TXT"));
}

TEST_F(FileSystemTest, ReadOnlyFileRefusesWritingButOpensForBytes) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root ignores file permissions";
  dir.WriteFile("ro.txt", "fixed");
  fs::permissions("ro.txt", fs::perms::owner_read);
  EXPECT_EQ(file_system.Open("RO.TXT", OpenMode::kWriteTruncate).status, FileStatus::kAccessDenied);
  EXPECT_EQ(file_system.Open("RO.TXT", OpenMode::kAppend).status, FileStatus::kAccessDenied);

  host::OpenResult opened = file_system.Open("RO.TXT", OpenMode::kReadWrite);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  EXPECT_FALSE(opened.file.writable());
  EXPECT_EQ(opened.file.Write("x", 1), FileStatus::kReadOnly);
  EXPECT_EQ(dir.ReadFile("ro.txt"), "fixed");
  EXPECT_EQ(file_system.Open("RO.TXT", OpenMode::kReadCreate).status, FileStatus::kOk);
}

TEST_F(FileSystemTest, FileThatMayNotGrowIsAFullDisk) {
  host::OpenResult opened = file_system.Open("DATA.TXT", OpenMode::kWriteTruncate);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  const testing_support::FileSizeLimit limit(4);
  ASSERT_TRUE(limit.active());
  EXPECT_EQ(opened.file.Write("abc", 3), FileStatus::kOk);
  EXPECT_EQ(opened.file.Write("de", 2), FileStatus::kNoSpace);
  EXPECT_EQ(dir.ReadFile("DATA.TXT"), "abcd");
}

// A device is refused as a directory is: /dev/zero would never end, whatever the mode.
TEST_F(FileSystemTest, DevicesAreNoFiles) {
  fs::create_symlink("/dev/zero", "PRINTCOL.TXT");
  for (const char* name : {"\\dev\\zero", "\\dev\\null", "\\dev\\full", "PRINTCOL.TXT"}) {
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kWriteTruncate, OpenMode::kAppend,
                          OpenMode::kReadWrite, OpenMode::kReadCreate, OpenMode::kReadExisting}) {
      host::OpenResult opened = file_system.Open(name, mode);
      EXPECT_EQ(opened.status, FileStatus::kIsDevice) << name << " mode " << static_cast<int>(mode);
      EXPECT_FALSE(opened.file.is_open());
    }
  }
  EXPECT_TRUE(fs::is_symlink("PRINTCOL.TXT"));
}

TEST_F(FileSystemTest, FifoOpensWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  host::OpenResult opened = file_system.Open("PIPE", OpenMode::kRead);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  const int writer = open("pipe", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abc", 3), 3);
  close(writer);
  char bytes[8] = {};
  std::size_t count = 0;
  // Blocking again after the open: the read waits for what the writer sends.
  EXPECT_EQ(opened.file.Read(bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "abc");
}

// Two programs over one directory: each has its own file system and descriptions.
TEST_F(FileSystemTest, WriterHoldsALockThatStopsOtherWritersBeforeTheyEraseAnything) {
  dir.WriteFile("log.txt", "old");
  host::OpenResult first = file_system.Open("LOG.TXT", OpenMode::kAppend);
  ASSERT_EQ(first.status, FileStatus::kOk);
  ASSERT_EQ(first.file.Write("+", 1), FileStatus::kOk);

  const host::FileSystem other;
  for (OpenMode mode : {OpenMode::kWriteTruncate, OpenMode::kAppend, OpenMode::kReadWrite,
                        OpenMode::kReadCreate, OpenMode::kReadExisting}) {
    host::OpenResult second = other.Open("LOG.TXT", mode);
    EXPECT_EQ(second.status, FileStatus::kLocked) << "mode " << static_cast<int>(mode);
    EXPECT_FALSE(second.file.is_open());
  }
  EXPECT_EQ(other.RenameWithoutReplacing("LOG.TXT", "LOG.001"), FileStatus::kLocked);
  EXPECT_EQ(dir.ReadFile("log.txt"), "old+");
  EXPECT_FALSE(fs::exists("LOG.001"));

  host::OpenResult reader = other.Open("LOG.TXT", OpenMode::kRead);
  ASSERT_EQ(reader.status, FileStatus::kOk) << "reading stays possible";
  char bytes[8] = {};
  std::size_t count = 0;
  EXPECT_EQ(reader.file.Read(bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "old+");

  EXPECT_EQ(first.file.Close(), FileStatus::kOk);
  host::OpenResult after = other.Open("LOG.TXT", OpenMode::kWriteTruncate);
  EXPECT_EQ(after.status, FileStatus::kOk) << "the lock ends with the file";
}

struct RenameCase {
  std::string from;
  std::string to;
  FileStatus status;
  std::vector<std::string> names;  // the directory "ren" afterwards, sorted
};

// Some FUSE and network mounts have neither the exclusive rename nor hard links.
file_calls::Faults NeitherExclusiveRenameNorLinks() {
  file_calls::Faults faults;
  faults.no_exclusive_rename = true;
  faults.no_hard_links = true;
  return faults;
}

// Each case on a file system with the exclusive rename and on one without it and without
// hard links, where the new name is first made as a file of the program's own.
TEST_F(FileSystemTest, RenameNeverReplacesAFile) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive rename" : "neither exclusive rename nor links");
    std::optional<file_calls::ScopedFaults> faults;
    if (!exclusive)
      faults.emplace(NeitherExclusiveRenameNorLinks());
    ExpectRenamesNeverReplaceAFile();
  }
}

void FileSystemTest::ExpectRenamesNeverReplaceAFile() {
  const std::vector<RenameCase> cases = {
      {"REN\\A.TXT", "REN\\NEW.TXT", FileStatus::kOk, {"NEW.TXT", "b.txt", "sub", "zero"}},
      {"REN\\A.TXT", "REN\\b.txt", FileStatus::kExists, {"a.txt", "b.txt", "sub", "zero"}},
      {"REN\\A.TXT", "REN\\B.TXT", FileStatus::kExists, {"a.txt", "b.txt", "sub", "zero"}},
      {"REN\\A.TXT", "REN\\SUB", FileStatus::kExists, {"a.txt", "b.txt", "sub", "zero"}},
      {"REN\\GONE.TXT", "REN\\NEW.TXT", FileStatus::kNotFound, {"a.txt", "b.txt", "sub", "zero"}},
      {"REN\\SUB", "REN\\NEW", FileStatus::kIsDirectory, {"a.txt", "b.txt", "sub", "zero"}},
      {"REN\\ZERO", "REN\\NEW", FileStatus::kIsDevice, {"a.txt", "b.txt", "sub", "zero"}},
  };
  for (const RenameCase& c : cases) {
    fs::remove_all("ren");
    fs::create_directories("ren/sub");
    dir.WriteFile("ren/a.txt", "A");
    dir.WriteFile("ren/b.txt", "B");
    fs::create_symlink("/dev/zero", "ren/zero");
    EXPECT_EQ(file_system.RenameWithoutReplacing(c.from, c.to), c.status) << c.from << " " << c.to;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("ren"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.from << " " << c.to;
    EXPECT_EQ(dir.ReadFile("ren/b.txt"), "B") << c.from << " " << c.to;
    EXPECT_EQ(dir.ReadFile(c.status == FileStatus::kOk ? "ren/NEW.TXT" : "ren/a.txt"), "A");
  }
}

// Where the rename over the name made for it fails, that name goes again and the file stays
// as it was; a file another program put in its place meanwhile is left alone.
TEST_F(FileSystemTest, FailedRenameWithoutExclusiveRenameOrLinksRemovesOnlyItsOwnName) {
  struct Case {
    const char* what;
    bool replaced_meanwhile;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"its own name", false, {"a.txt"}},
      {"another program's file", true, {"NEW.TXT", "a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("ren");
    fs::create_directory("ren");
    dir.WriteFile("ren/a.txt", "A");
    file_calls::Faults faults = NeitherExclusiveRenameNorLinks();
    faults.rename_error = EIO;
    if (c.replaced_meanwhile) {
      faults.before_rename = [this](const std::string&, const std::string& to) {
        fs::remove(to);
        dir.WriteFile(to, "theirs");
      };
    }
    const file_calls::ScopedFaults steered(faults);
    EXPECT_EQ(file_system.RenameWithoutReplacing("REN\\A.TXT", "REN\\NEW.TXT"),
              FileStatus::kIoError);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("ren"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(dir.ReadFile("ren/a.txt"), "A");
    if (c.replaced_meanwhile) {
      EXPECT_EQ(dir.ReadFile("ren/NEW.TXT"), "theirs");
    }
  }
}

// The file stays locked across the other way's rename too.
TEST_F(FileSystemTest, LockedFileIsNotRenamedWithoutExclusiveRenameOrLinks) {
  dir.WriteFile("log.txt", "old");
  host::OpenResult writer = file_system.Open("LOG.TXT", OpenMode::kAppend);
  ASSERT_EQ(writer.status, FileStatus::kOk);
  const file_calls::ScopedFaults steered(NeitherExclusiveRenameNorLinks());
  const host::FileSystem other;
  EXPECT_EQ(other.RenameWithoutReplacing("LOG.TXT", "LOG.001"), FileStatus::kLocked);
  EXPECT_FALSE(fs::exists("LOG.001"));
  EXPECT_EQ(writer.file.Close(), FileStatus::kOk);
  EXPECT_EQ(other.RenameWithoutReplacing("LOG.TXT", "LOG.001"), FileStatus::kOk);
  EXPECT_EQ(dir.ReadFile("LOG.001"), "old");
  EXPECT_FALSE(fs::exists("log.txt"));
}

TEST_F(FileSystemTest, FileReadsWritesAndSizes) {
  host::OpenResult opened = file_system.Open("DATA.BIN", OpenMode::kReadWrite);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  host::File file = std::move(opened.file);
  ASSERT_TRUE(file.writable());
  EXPECT_TRUE(fs::exists("DATA.BIN")) << "created under the name as written";

  ASSERT_EQ(file.Write("0123456789", 10), FileStatus::kOk);
  ASSERT_EQ(file.Seek(2), FileStatus::kOk);
  ASSERT_EQ(file.Write("ab", 2), FileStatus::kOk);
  EXPECT_EQ(file.Sync(), FileStatus::kOk);
  std::uint64_t size = 0;
  ASSERT_EQ(file.Size(size), FileStatus::kOk);
  EXPECT_EQ(size, 10u);

  char bytes[16] = {};
  std::size_t count = 0;
  ASSERT_EQ(file.ReadAt(1, bytes, 4, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "1ab4");
  ASSERT_EQ(file.ReadAt(8, bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "89");
  ASSERT_EQ(file.ReadAt(50, bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(file.Close(), FileStatus::kOk);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(dir.ReadFile("DATA.BIN"), "01ab456789");
}

// A reader that keeps what it learned of a file sees by the stamp whether it still holds it.
TEST_F(FileSystemTest, StampFollowsTheSizeAndTheTimeOfTheData) {
  dir.WriteFile("log.txt", "old");
  const fs::file_time_type earlier = fs::last_write_time("log.txt") - std::chrono::seconds(5);
  fs::last_write_time("log.txt", earlier);
  host::OpenResult reader = file_system.Open("LOG.TXT", OpenMode::kRead);
  ASSERT_EQ(reader.status, FileStatus::kOk);
  host::FileStamp first;
  ASSERT_EQ(reader.file.Stamp(first), FileStatus::kOk);
  EXPECT_EQ(first.size, 3u);
  host::FileStamp again;
  ASSERT_EQ(reader.file.Stamp(again), FileStatus::kOk);
  EXPECT_EQ(again, first);

  // The same size with other bytes: only the time tells.
  dir.WriteFile("log.txt", "new");
  host::FileStamp rewritten;
  ASSERT_EQ(reader.file.Stamp(rewritten), FileStatus::kOk);
  EXPECT_EQ(rewritten.size, 3u);
  EXPECT_NE(rewritten, first);

  host::OpenResult writer = file_system.Open("LOG.TXT", OpenMode::kAppend);
  ASSERT_EQ(writer.status, FileStatus::kOk);
  ASSERT_EQ(writer.file.Write("er", 2), FileStatus::kOk);
  host::FileStamp grown;
  ASSERT_EQ(reader.file.Stamp(grown), FileStatus::kOk);
  EXPECT_EQ(grown.size, 5u);
}

TEST_F(FileSystemTest, AppendStartsAtTheEnd) {
  dir.WriteFile("log.txt", "old");
  host::OpenResult opened = file_system.Open("LOG.TXT", OpenMode::kAppend);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  ASSERT_EQ(opened.file.Write("new", 3), FileStatus::kOk);
  EXPECT_EQ(dir.ReadFile("log.txt"), "oldnew");
}

TEST_F(FileSystemTest, IdentifiesOneFileUnderSeveralNames) {
  fs::create_symlink("Home/Ann/101.wav", "link.wav");
  const std::optional<host::FileIdentity> original = file_system.Identify("Home\\Ann\\101.wav");
  ASSERT_TRUE(original.has_value());
  EXPECT_EQ(file_system.Identify("HOME\\ANN\\101.WAV"), original);
  EXPECT_EQ(file_system.Identify("LINK.WAV"), original);
  EXPECT_NE(file_system.Identify("dup\\abc"), original);
  EXPECT_FALSE(file_system.Identify("NONE.WAV").has_value());

  host::OpenResult opened = file_system.Open("link.wav", OpenMode::kRead);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  EXPECT_EQ(opened.file.identity(), *original);
}

}  // namespace
