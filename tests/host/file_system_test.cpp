/*
 * Checks that host::FileSystem finds host files from DOS-style names, whatever their letter case,
 * and that the File objects it opens read, write and report errors as expected. Each test gets a
 * small tree in a temporary directory, makes its calls through file_system, and then looks at the
 * result directly with std::filesystem or the directory helper. The relative paths need that
 * directory to be the current one, which one of the tests confirms.
 */
#include "host/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_host.h"

namespace {

namespace fs = std::filesystem;
using host::FileStatus;
using host::OpenMode;

// Turns a host path into the form a DOS program would use: /tmp/Ab/1.wav becomes \TMP\AB\1.WAV.
// The lambda takes unsigned char because toupper is undefined for negative values other than EOF.
std::string UpperDosPath(const fs::path& path) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class FileSystemTest : public ::testing::Test {
 protected:
  // Home/Ann has mixed case, so an upper-cased name needs a search, while dup holds two names that
  // differ only in case and so requires a case-sensitive host file system.
  void SetUp() override {
    fs::create_directories("Home/Ann");
    dir.WriteFile("Home/Ann/101.wav", "clip");
    fs::create_directory("dup");
    dir.WriteFile("dup/abc", "lower");
    dir.WriteFile("dup/ABC", "upper");
  }

  // Declared before file_system, so the directory exists when that is constructed and outlives it.
  testing_support::TempDirectory dir;
  host::FileSystem file_system;
};

// One name and its expected answer; for a failing status host_path is empty, as the path must then
// be.
struct NameCase {
  std::string dos_name;
  FileStatus status;
  std::string host_path;  // relative to the temporary directory
};

TEST_F(FileSystemTest, MapsDosNamesToHostPaths) {
  // Pieces that exist take the host's spelling, and only the last piece may be missing:
  // HOME\ANN\New.Txt is fine, HOME\BOB\101.WAV is not. DUP\Abc matches both files, and ABC wins
  // because 'B' (0x42) sorts before 'b' (0x62). The explicit length 3 keeps the zero byte inside
  // the string, and 300 characters exceed the usual 255-byte limit for one name.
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
  // The steps build on each other and must run in this order. Once HOME/ANN exists, the exact
  // match wins over hOme although it holds no clip, so the file name comes back as written,
  // 101.WAV. After HOME is removed, HOme is chosen over hOme because 'H' sorts before 'h'; it too
  // has no clip.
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
    // The same object is asked for the same name in each step, so an outdated remembered answer
    // would show up as the previous step's path.
    EXPECT_EQ(remembering.ToHostPath("HOME\\ANN\\101.WAV", path), step.status) << step.what;
    EXPECT_EQ(path, step.host_path) << step.what;
  }
}

TEST_F(FileSystemTest, AbsoluteUpperCaseNameFindsTheFile) {
  // The whole path from the root is upper-cased, so the directories above the temporary one must
  // be found by search as well.
  const std::string name = UpperDosPath(fs::canonical(dir.path()) / "Home/Ann/101.wav");
  host::OpenResult opened = file_system.Open(name, OpenMode::kRead);
  ASSERT_EQ(opened.status, FileStatus::kOk) << name;
  char bytes[8] = {};
  std::size_t count = 0;
  // Asking for 8 bytes of a 4-byte file succeeds with count 4; a short read is no error, and count
  // alone tells how much of the buffer is valid.
  EXPECT_EQ(opened.file.Read(bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "clip");
}

TEST_F(FileSystemTest, CurrentDirectoryIsTheHostPath) {
  EXPECT_EQ(file_system.CurrentDirectory(), fs::canonical(dir.path()).string());
}

struct OpenCase {
  std::string dos_name;
  OpenMode mode;
  FileStatus status;
};

// A missing last piece gives kNotFound when reading, while a missing directory gives kPathNotFound
// in each mode listed here, including those that could create a file.
TEST_F(FileSystemTest, OpenReportsWhyItFailed) {
  const std::vector<OpenCase> cases = {
      {"MISSING.TXT", OpenMode::kRead, FileStatus::kNotFound},
      {"NODIR\\X.TXT", OpenMode::kRead, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kWriteTruncate, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kAppend, FileStatus::kPathNotFound},
      {"NODIR\\X.TXT", OpenMode::kReadWrite, FileStatus::kPathNotFound},
      {"HOME", OpenMode::kRead, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kWriteTruncate, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kAppend, FileStatus::kIsDirectory},
      {"HOME", OpenMode::kReadWrite, FileStatus::kIsDirectory},
      {std::string(300, 'n'), OpenMode::kWriteTruncate, FileStatus::kBadName},
  };
  for (const OpenCase& c : cases) {
    host::OpenResult opened = file_system.Open(c.dos_name, c.mode);
    EXPECT_EQ(opened.status, c.status) << c.dos_name << " mode " << static_cast<int>(c.mode);
    // A failed open must hand back a closed file, so that a caller has nothing to release.
    EXPECT_FALSE(opened.file.is_open());
  }
  EXPECT_FALSE(fs::exists("MISSING.TXT"));
}

TEST_F(FileSystemTest, ReadOnlyFileRefusesWritingButOpensForBytes) {
  // Root could open the file for writing despite its permissions, and the expected refusals would
  // not occur.
  if (geteuid() == 0)
    GTEST_SKIP() << "root ignores file permissions";
  dir.WriteFile("ro.txt", "fixed");
  fs::permissions("ro.txt", fs::perms::owner_read);
  EXPECT_EQ(file_system.Open("RO.TXT", OpenMode::kWriteTruncate).status, FileStatus::kAccessDenied);
  EXPECT_EQ(file_system.Open("RO.TXT", OpenMode::kAppend).status, FileStatus::kAccessDenied);

  // Unlike the two write modes above, kReadWrite falls back to reading when writing is not
  // permitted. The caller learns this from writable(), and a later Write fails with kReadOnly and
  // leaves the content alone.
  host::OpenResult opened = file_system.Open("RO.TXT", OpenMode::kReadWrite);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  EXPECT_FALSE(opened.file.writable());
  EXPECT_EQ(opened.file.Write("x", 1), FileStatus::kReadOnly);
  EXPECT_EQ(dir.ReadFile("ro.txt"), "fixed");
}

TEST_F(FileSystemTest, FullDeviceIsReportedAtTheWrite) {
  // On Linux this device can be opened but fails each write for lack of space. The error has to
  // come from Write itself, so a Write that only buffered its bytes would fail this test.
  host::OpenResult opened = file_system.Open("\\dev\\full", OpenMode::kWriteTruncate);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  EXPECT_EQ(opened.file.Write("abc", 3), FileStatus::kNoSpace);
}

TEST_F(FileSystemTest, FileReadsWritesAndSizes) {
  host::OpenResult opened = file_system.Open("DATA.BIN", OpenMode::kReadWrite);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  // Moving the File out of the result passes on ownership of the open file, which must stay usable
  // afterwards.
  host::File file = std::move(opened.file);
  ASSERT_TRUE(file.writable());
  EXPECT_TRUE(fs::exists("DATA.BIN")) << "created under the name as written";

  ASSERT_EQ(file.Write("0123456789", 10), FileStatus::kOk);
  // Write continues from the position set here, so "ab" replaces the digits 2 and 3: 0123456789
  // becomes 01ab456789 and the size stays 10.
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
  // Only two bytes remain from offset 8, so count is 2; at offset 50, past the end, the read still
  // succeeds with count 0.
  ASSERT_EQ(file.ReadAt(8, bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(std::string(bytes, count), "89");
  ASSERT_EQ(file.ReadAt(50, bytes, sizeof bytes, count), FileStatus::kOk);
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(file.Close(), FileStatus::kOk);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(dir.ReadFile("DATA.BIN"), "01ab456789");
}

TEST_F(FileSystemTest, AppendStartsAtTheEnd) {
  dir.WriteFile("log.txt", "old");
  host::OpenResult opened = file_system.Open("LOG.TXT", OpenMode::kAppend);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  ASSERT_EQ(opened.file.Write("new", 3), FileStatus::kOk);
  // The file is still open here, so the bytes must have reached the host file without a Close. Had
  // writing begun at offset 0, "new" would have replaced "old".
  EXPECT_EQ(dir.ReadFile("log.txt"), "oldnew");
}

TEST_F(FileSystemTest, IdentifiesOneFileUnderSeveralNames) {
  fs::create_symlink("Home/Ann/101.wav", "link.wav");
  const std::optional<host::FileIdentity> original = file_system.Identify("Home\\Ann\\101.wav");
  // Two empty optionals compare equal, so without this the comparisons below could pass with
  // nothing identified, and the dereference at the end would be undefined.
  ASSERT_TRUE(original.has_value());
  EXPECT_EQ(file_system.Identify("HOME\\ANN\\101.WAV"), original);
  // The link is followed: its identity is that of the clip it points to, not its own.
  EXPECT_EQ(file_system.Identify("LINK.WAV"), original);
  EXPECT_NE(file_system.Identify("dup\\abc"), original);
  EXPECT_FALSE(file_system.Identify("NONE.WAV").has_value());

  host::OpenResult opened = file_system.Open("link.wav", OpenMode::kRead);
  ASSERT_EQ(opened.status, FileStatus::kOk);
  // An open file and a name lead to the same identity, so a caller can tell whether a name refers
  // to a file it already holds open.
  EXPECT_EQ(opened.file.identity(), *original);
}

}  // namespace
