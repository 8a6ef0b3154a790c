/*
 * Exercises services::FileTable on real files in a temporary directory. A test writes raw bytes
 * through the fixture's directory, opens the file under a number in some FileMode, and compares
 * what the table returns, or the bytes left on disk, with literal values. Refusals surface as
 * services::ServiceError, which FailureOf turns into a number that can be compared like any other
 * result. The fixture is built anew for each test, so a test starts with no number in use; within
 * a test, loops over cases must close their number before the next round opens it again.
 */
#include "services/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/service_error.h"
#include "support/file_conditions.h"
#include "support/headless_host.h"
#include "support/shim/file_calls.h"

namespace {

namespace fs = std::filesystem;
using services::FileMode;
namespace file_calls = testing_support::file_calls;

// Joined to the text around it as a separate char: inside one literal, "\x1acd" would be read as a
// single longer hex escape, because c and d are hex digits too.
constexpr char kCtrlZ = '\x1a';

// The failure number an action raises; 0 when it raises none.
int FailureOf(const std::function<void()>& action) {
  // ServiceError is the one exception caught here. Anything else leaves the function, and
  // GoogleTest reports it as a failure of the test, so an unexpected exception cannot pass for "no
  // failure".
  try {
    action();
  } catch (const services::ServiceError& failure) {
    return failure.number();
  }
  return 0;
}

// Names the mode in failure messages. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a mode is added; until then such a mode prints as "?".
const char* ModeName(FileMode mode) {
  switch (mode) {
    case FileMode::kInput:
      return "Input";
    case FileMode::kOutput:
      return "Output";
    case FileMode::kAppend:
      return "Append";
    case FileMode::kByteAccess:
      return "ByteAccess";
  }
  return "?";
}

// Tests that must hold in all modes loop over this list. It is kept by hand: a mode added to
// FileMode but not here, with the size raised, is left out of those loops without any error.
constexpr std::array<FileMode, 4> kAllModes = {FileMode::kInput, FileMode::kOutput,
                                               FileMode::kAppend, FileMode::kByteAccess};

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The table is given file_system, so that must exist first, and the table goes away before the
// directory its files are in. Bare names passed to the table find the files that dir writes.
class FilesTest : public ::testing::Test {
 protected:
  testing_support::TempDirectory dir;
  host::FileSystem file_system;
  services::FileTable files{file_system};
};

// ---------------------------------------------------------------- reading lines

struct LineCase {
  std::string name;
  std::string bytes;
  // The results of successive ReadLine calls, after which the file must be at its end. An empty
  // list means at the end from the start, while a list of one empty string means one empty line is
  // read first.
  std::vector<std::string> lines;
};

TEST_F(FilesTest, ReadLineSplitsBytesIntoLines) {
  // 32,767 characters is the longest line handed out at once. With exactly that many before the CR
  // LF, the line end is consumed too and no empty line follows; with 32,770, the first read gives
  // 32,767 characters and the second gives the remaining "abc".
  const std::string long_run(32767, 'x');
  const std::vector<LineCase> cases = {
      {"CR LF ends a line, last line without end", "ab\r\ncd", {"ab", "cd"}},
      {"LF alone belongs to the line", "a\nb\r\n", {"a\nb"}},
      {"LF CR does not end a line", "a\n\rb\r\n", {"a\n\rb"}},
      {"CR alone ends a line", "a\rb", {"a", "b"}},
      {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"trailing CR", "a\r", {"a"}},
      {"NUL dropped", std::string("a\0b\r\n", 5), {"ab"}},
      {"a lone NUL is an empty line", std::string("\0", 1), {""}},
      {"empty file", "", {}},
      {"Ctrl+Z ends the file", std::string("ab") + kCtrlZ + "cd\r\n", {"ab"}},
      {"Ctrl+Z after a line end", std::string("x\r\n") + kCtrlZ + "y", {"x"}},
      {"Ctrl+Z first", std::string(1, kCtrlZ) + "x", {}},
      {"line of the longest text", long_run + "\r\nz", {long_run, "z"}},
      {"longer line continues on the next", long_run + "abc\r\nz", {long_run, "abc", "z"}},
  };
  // Each round checks AtEndOfFile before a read as well as the text after it, so a file whose last
  // line has no line end must not count as ended while that line is still to come.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("LINES.TXT", c.bytes);
    files.OpenFile("LINES.TXT", 1, FileMode::kInput);
    for (const std::string& line : c.lines) {
      EXPECT_FALSE(files.AtEndOfFile(1));
      EXPECT_EQ(files.ReadLine(1), line);
    }
    EXPECT_TRUE(files.AtEndOfFile(1));
    // Reading at the end fails rather than returning an empty line, which could not be told from a
    // real one. The failed read must not move the position or clear the end, hence the check after
    // it.
    EXPECT_EQ(FailureOf([&] { files.ReadLine(1); }), services::kInputPastEndOfFile);
    EXPECT_TRUE(files.AtEndOfFile(1)) << "stays at the end";
    files.CloseFile(1);
  }
}

TEST_F(FilesTest, ReadLineCarriesLinesAcrossReadChunks) {
  // The first line fills 32,769 bytes; the second's CR is the last byte of a 64 KiB chunk
  // and its LF the first of the next.
  const std::string first(32767, 'a');
  // 32,766 characters, filling bytes 32,769 to 65,534, so the CR is byte 65,535 and the LF byte
  // 65,536. If the LF were looked for only in the chunk that holds the CR, it would turn up at the
  // front of the third line as "\nc".
  const std::string second(65535 - 32769, 'b');
  dir.WriteFile("BIG.TXT", first + "\r\n" + second + "\r\nc");
  files.OpenFile("BIG.TXT", 1, FileMode::kInput);
  EXPECT_EQ(files.ReadLine(1), first);
  EXPECT_EQ(files.ReadLine(1), second);
  EXPECT_EQ(files.ReadLine(1), "c");
  EXPECT_TRUE(files.AtEndOfFile(1));
}

TEST_F(FilesTest, ReadStartTakesTheFirstBytesAndLeavesTheLinesWhereTheyStand) {
  // The length is passed because the text holds a NUL, at which a plain literal would be cut. The
  // 14 bytes are 7 for "COLOR 5", the LF, "ab", the CR, the NUL and "cd".
  dir.WriteFile("START.TXT", std::string("COLOR 5\nab\r\0cd", 14));
  files.OpenFile("START.TXT", 1, FileMode::kInput);
  EXPECT_EQ(files.ReadLine(1), "COLOR 5\nab");
  // ReadStart counts from the first byte of the file although ReadLine already stands behind the
  // CR. Unlike ReadLine it drops no NUL and stops at no line end, as the 14 bytes returned for a
  // request of 20 show.
  EXPECT_EQ(files.ReadStart(1, 9), "COLOR 5\na") << "bytes as they are, line ends too";
  EXPECT_EQ(files.ReadStart(1, 20), std::string("COLOR 5\nab\r\0cd", 14)) << "all there is";
  // The two ReadStart calls have not moved the line position: reading goes on behind the CR, drops
  // the NUL and gives "cd".
  EXPECT_EQ(files.ReadLine(1), "cd");
  files.CloseFile(1);
  dir.WriteFile("EMPTY.TXT", "");
  files.OpenFile("EMPTY.TXT", 1, FileMode::kInput);
  EXPECT_EQ(files.ReadStart(1, 10), "");
}

// A reader that learns where lines start goes back to them, and reads ahead in bulk from
// where ReadLine stands.
TEST_F(FilesTest, InputPositionFollowsReadLineAndSeekGoesBackToAnyByte) {
  // Three lines of 30,000 characters: the third crosses the end of the first 64 KiB chunk.
  constexpr std::size_t kLength = 30000;
  // Each line takes 30,000 characters and its CR LF, so the second starts at byte 30,002 and the
  // third at 60,004. The third runs to byte 90,003, past the chunk end at 65,536, and byte 65,540
  // lies inside it, four bytes into the second chunk.
  constexpr std::uint64_t kSecond = kLength + 2;
  constexpr std::uint64_t kThird = 2 * kSecond;
  constexpr std::uint64_t kInSecondChunk = 65540;
  const std::string bytes = std::string(kLength, 'a') + "\r\n" + std::string(kLength, 'b') +
                            "\r\n" + std::string(kLength, 'c') + "\r\nd";
  dir.WriteFile("SEEK.TXT", bytes);
  files.OpenFile("SEEK.TXT", 1, FileMode::kInput);
  EXPECT_EQ(files.InputPosition(1), 0u);
  EXPECT_EQ(files.ReadLine(1).size(), kLength);
  EXPECT_EQ(files.InputPosition(1), kSecond);
  EXPECT_EQ(files.ReadLine(1).size(), kLength);
  EXPECT_EQ(files.ReadLine(1), std::string(kLength, 'c')) << "across the end of the chunk";
  // The third line's CR LF is consumed with it, so the position is that of the final "d": byte
  // 90,006 of a file of 90,007 bytes.
  EXPECT_EQ(files.InputPosition(1), bytes.size() - 1);

  files.SeekInput(1, kInSecondChunk);
  EXPECT_EQ(files.InputPosition(1), kInSecondChunk);
  // 60,004 + 30,000 - 65,540 leaves 24,464 characters of the third line. A seek may land in the
  // middle of a line, and ReadLine then gives the rest of it.
  EXPECT_EQ(files.ReadLine(1), std::string(kThird + kLength - kInSecondChunk, 'c'))
      << "within the chunk held now";
  files.SeekInput(1, kSecond + 3);
  EXPECT_EQ(files.ReadLine(1), std::string(kLength - 3, 'b')) << "before the chunk held now";
  EXPECT_EQ(files.InputPosition(1), kThird);
  // Byte 90,005 is the LF of the last CR LF. Whether an LF belongs to a line end depends on a CR
  // read just before it, and a seek starts afresh without one.
  files.SeekInput(1, bytes.size() - 2);
  EXPECT_EQ(files.ReadLine(1), "\nd") << "an LF read without its CR is no line end";

  files.SeekInput(1, kThird + kLength - 2);
  // PeekInput shows bytes from the current position without moving it; SkipInput is what moves it.
  // After skipping the two "c" the position is 90,004, on the CR, so the next ReadLine gives an
  // empty line and the one after it "d".
  const std::span<const unsigned char> ahead = files.PeekInput(1);
  EXPECT_EQ(std::string(ahead.begin(), ahead.end()), "cc\r\nd");
  files.SkipInput(1, 2);
  EXPECT_EQ(files.InputPosition(1), kThird + kLength);
  EXPECT_EQ(files.ReadLine(1), "");
  EXPECT_EQ(files.ReadLine(1), "d");
  EXPECT_TRUE(files.PeekInput(1).empty()) << "the data are exhausted";
  // ReadAt takes its own position and works even when line reading has reached the end. Asked for
  // 4 bytes at the last byte of the file, it returns the single one there is.
  EXPECT_EQ(files.ReadAt(1, kSecond, 4), "bbbb") << "and still there to read at";
  EXPECT_EQ(files.ReadAt(1, bytes.size() - 1, 4), "d");

  // Data that came after the end was met are there once ReadLine is set on them.
  {
    std::ofstream more(dir.path() / "SEEK.TXT", std::ios::binary | std::ios::app);
    more << "e\r\n";
  }
  // The end, once met, holds even though the file has grown: growth alone does not wake the
  // reader. Seeking to the "d" clears that state, and the line then reads "de" with the appended
  // byte.
  EXPECT_TRUE(files.AtEndOfFile(1));
  files.SeekInput(1, bytes.size() - 1);
  EXPECT_EQ(files.ReadLine(1), "de");
}

TEST_F(FilesTest, StampChangesWithTheDataAndNamesTheFile) {
  dir.WriteFile("STAMP.TXT", "abc");
  // Sets the time back by nine seconds so that the later rewrite gets a clearly different one.
  // Without this, both writes could fall within the same tick of the file system's clock.
  fs::last_write_time(dir.path() / "STAMP.TXT",
                      fs::last_write_time(dir.path() / "STAMP.TXT") - std::chrono::seconds(9));
  files.OpenFile("STAMP.TXT", 1, FileMode::kInput);
  files.OpenFile("STAMP.TXT", 2, FileMode::kInput);
  const services::FileStamp stamp = files.Stamp(1);
  EXPECT_EQ(files.Stamp(2), stamp) << "the same file under another number";
  EXPECT_EQ(stamp.data.size, 3u);
  files.OpenFile("MORE.TXT", 3, FileMode::kAppend);
  files.WriteText(3, "abc");
  // MORE.TXT holds the same three bytes as STAMP.TXT, so the identity has to come from the file
  // itself and not from its contents or size.
  EXPECT_NE(files.Stamp(3).identity, stamp.identity);

  dir.WriteFile("STAMP.TXT", "abcd");
  // The file is rewritten while number 1 stays open, and the new stamp is taken through that same
  // number: Stamp reports the file as it is now, not as it was when opened.
  EXPECT_NE(files.Stamp(1), stamp);
  EXPECT_EQ(files.Stamp(1).data.size, 4u);
}

// ---------------------------------------------------------------- modes

enum class Operation {
  kReadLine,
  kAtEndOfFile,
  kWriteText,
  kWriteLine,
  kReadBlock,
  kFileLength,
  kReadStart,
  kPeekInput
};

// One cell of the table of modes and operations. A failure of 0 means the operation is allowed;
// otherwise it is the number the ServiceError must carry.
struct ModeCase {
  FileMode mode;
  Operation operation;
  int failure;
};

TEST_F(FilesTest, ModeTableDecidesWhichOperationsAreAllowed) {
  using enum Operation;
  constexpr int kMode = services::kBadFileMode;
  constexpr int kPast = services::kInputPastEndOfFile;
  // Reading a line from a file open for Output or Append reports input past the end, not a bad
  // mode as in ByteAccess, while AtEndOfFile in those two modes does report a bad mode. A single
  // shared mode check in front of all operations would lose this difference.
  const std::vector<ModeCase> cases = {
      {FileMode::kInput, kReadLine, 0},           {FileMode::kInput, kAtEndOfFile, 0},
      {FileMode::kInput, kWriteText, kMode},      {FileMode::kInput, kWriteLine, kMode},
      {FileMode::kInput, kReadBlock, kMode},      {FileMode::kInput, kFileLength, 0},
      {FileMode::kOutput, kReadLine, kPast},      {FileMode::kOutput, kAtEndOfFile, kMode},
      {FileMode::kOutput, kWriteText, 0},         {FileMode::kOutput, kWriteLine, 0},
      {FileMode::kOutput, kReadBlock, kMode},     {FileMode::kOutput, kFileLength, 0},
      {FileMode::kAppend, kReadLine, kPast},      {FileMode::kAppend, kAtEndOfFile, kMode},
      {FileMode::kAppend, kWriteText, 0},         {FileMode::kAppend, kWriteLine, 0},
      {FileMode::kAppend, kReadBlock, kMode},     {FileMode::kAppend, kFileLength, 0},
      {FileMode::kByteAccess, kReadLine, kMode},  {FileMode::kByteAccess, kAtEndOfFile, 0},
      {FileMode::kByteAccess, kWriteText, kMode}, {FileMode::kByteAccess, kWriteLine, kMode},
      {FileMode::kByteAccess, kReadBlock, 0},     {FileMode::kByteAccess, kFileLength, 0},
      {FileMode::kInput, kReadStart, 0},          {FileMode::kOutput, kReadStart, kMode},
      {FileMode::kAppend, kReadStart, kMode},     {FileMode::kByteAccess, kReadStart, kMode},
      {FileMode::kInput, kPeekInput, 0},          {FileMode::kOutput, kPeekInput, kMode},
      {FileMode::kAppend, kPeekInput, kMode},     {FileMode::kByteAccess, kPeekInput, kMode},
  };
  for (const ModeCase& c : cases) {
    // The operation appears as its place in the enum, counted from 0, so "operation 4" is
    // kReadBlock. Inserting an enumerator shifts these numbers.
    SCOPED_TRACE(std::string(ModeName(c.mode)) + " operation " +
                 std::to_string(static_cast<int>(c.operation)));
    // Written anew for each case because earlier ones change it: opening for Output empties the
    // file, and the write operations add to it.
    dir.WriteFile("MODE.TXT", "x\r\n");
    files.OpenFile("MODE.TXT", 1, c.mode);
    std::array<std::uint8_t, 4> block{};
    const int failure = FailureOf([&] {
      switch (c.operation) {
        case kReadLine:
          files.ReadLine(1);
          break;
        case kAtEndOfFile:
          files.AtEndOfFile(1);
          break;
        case kWriteText:
          files.WriteText(1, "t");
          break;
        case kWriteLine:
          files.WriteLine(1, "t");
          break;
        case kReadBlock:
          files.ReadBlock(1, 1, block.data(), block.size());
          break;
        case kFileLength:
          files.FileLength(1);
          break;
        case kReadStart:
          files.ReadStart(1, 2);
          break;
        // Three calls share this case. Where the mode refuses, PeekInput raises first and the
        // other two are not reached; in Input mode all three must succeed for the result to be 0.
        case kPeekInput:
          files.PeekInput(1);
          files.SeekInput(1, 1);
          files.InputPosition(1);
          break;
      }
    });
    EXPECT_EQ(failure, c.failure);
    EXPECT_TRUE(files.IsOpen(1)) << "a refused operation leaves the file open";
    files.CloseFile(1);
  }
}

TEST_F(FilesTest, OutputEmptiesTheFileAndAppendKeepsIt) {
  dir.WriteFile("OUT.TXT", "old");
  files.OpenFile("OUT.TXT", 1, FileMode::kOutput);
  files.CloseFile(1);
  EXPECT_EQ(dir.ReadFile("OUT.TXT"), "");

  dir.WriteFile("APP.TXT", "old\r\n");
  files.OpenFile("APP.TXT", 1, FileMode::kAppend);
  files.WriteLine(1, "new");
  files.CloseFile(1);
  EXPECT_EQ(dir.ReadFile("APP.TXT"), "old\r\nnew\r\n");
}

// A text file written is synced at each write that holds a line end (Enter's CR LF, and
// the LF of Ctrl+J) and when it is closed, and at no other write: a crash then loses no
// finished line, and a key costs no sync.
TEST_F(FilesTest, EveryLineEndReachesTheDiskAsItIsWritten) {
  for (FileMode mode : {FileMode::kOutput, FileMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    files.OpenFile("PRINTCOL.TXT", 1, mode);
    // Taken after the open, since in the first round the open is what creates the file. Syncs are
    // counted by device and inode, so those of other files do not disturb the numbers.
    const std::optional<host::FileIdentity> identity = file_system.Identify("PRINTCOL.TXT");
    ASSERT_TRUE(identity.has_value());
    const auto syncs = [&] {
      return testing_support::file_calls::SyncsOf(static_cast<dev_t>(identity->device),
                                                  static_cast<ino_t>(identity->inode));
    };
    struct Step {
      const char* what;
      std::function<void()> write;
      int syncs;
    };
    // The steps run in this order on one open file, with the close last; it also frees number 1
    // for the second mode. The expected number is the difference the step makes to the count. A
    // write with a line end in its middle costs one sync although text follows the end, and the
    // close then syncs that remaining text.
    const std::vector<Step> steps = {
        {"colour line", [&] { files.WriteLine(1, "COLOR 3"); }, 1},
        {"a key", [&] { files.WriteText(1, "a"); }, 0},
        {"keys", [&] { files.WriteText(1, "bc"); }, 0},
        {"Enter", [&] { files.WriteLine(1, ""); }, 1},
        {"Ctrl+J", [&] { files.WriteText(1, "\n"); }, 1},
        {"CR alone", [&] { files.WriteText(1, "\r"); }, 0},
        {"a line end amid the text", [&] { files.WriteText(1, "d\r\ne"); }, 1},
        {"close", [&] { files.CloseFile(1); }, 1},
    };
    for (const Step& step : steps) {
      const int before = syncs();
      step.write();
      EXPECT_EQ(syncs() - before, step.syncs) << step.what;
    }
  }
}

TEST_F(FilesTest, WritesReachTheFileAtOnce) {
  files.OpenFile("NOW.TXT", 1, FileMode::kOutput);
  files.WriteText(1, "COLOR 4");
  // Read back while the file is still open, so text held in a buffer until the close would be
  // missing here.
  EXPECT_EQ(dir.ReadFile("NOW.TXT"), "COLOR 4");
  files.WriteLine(1, "");
  files.WriteText(1, "ab");
  EXPECT_EQ(dir.ReadFile("NOW.TXT"), "COLOR 4\r\nab");
  // 7 bytes of "COLOR 4", 2 of CR LF and 2 of "ab": the length takes in what was written through
  // this number. The next write brings the file to 14 bytes.
  EXPECT_EQ(files.FileLength(1), 11);
  files.WriteText(1, std::string("\0\x1a\r", 3));
  EXPECT_EQ(dir.ReadFile("NOW.TXT"), std::string("COLOR 4\r\nab\0\x1a\r", 14))
      << "bytes are written unchanged";
}

// ---------------------------------------------------------------- numbers and sharing

TEST_F(FilesTest, FileNumbersMustBeValidAndFree) {
  dir.WriteFile("A.TXT", "a");
  // 0 and 256 lie just outside the range at either end. An out-of-range number raises the same
  // failure as an empty name, and as a number that is not open in the test below.
  for (int number : {0, -1, 256, 1000}) {
    EXPECT_EQ(FailureOf([&] { files.OpenFile("A.TXT", number, FileMode::kInput); }),
              services::kBadFileNameOrNumber)
        << number;
  }
  EXPECT_EQ(FailureOf([&] { files.OpenFile("", 1, FileMode::kOutput); }),
            services::kBadFileNameOrNumber);

  files.OpenFile("A.TXT", 1, FileMode::kInput);
  dir.WriteFile("B.TXT", "b");
  EXPECT_EQ(FailureOf([&] { files.OpenFile("B.TXT", 1, FileMode::kInput); }),
            services::kFileAlreadyOpen);
  EXPECT_EQ(files.ReadLine(1), "a") << "the open file is untouched";
}

TEST_F(FilesTest, OperationsOnNumbersNotOpenFail) {
  std::array<std::uint8_t, 4> block{};
  // Number 3 is in range but not open, while 0 and 256 can never be open; all of them give one and
  // the same failure. CloseFile differs: closing what is not open is quietly accepted, so callers
  // may close without asking first.
  const std::vector<std::function<void()>> operations = {
      [&] { files.ReadLine(3); },       [&] { files.AtEndOfFile(3); },
      [&] { files.WriteText(3, "x"); }, [&] { files.WriteLine(3, "x"); },
      [&] { files.FileLength(3); },     [&] { files.ReadBlock(3, 1, block.data(), block.size()); },
      [&] { files.ReadLine(0); },       [&] { files.FileLength(256); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(FailureOf(operations[i]), services::kBadFileNameOrNumber) << "operation " << i;
  }
  EXPECT_EQ(FailureOf([&] { files.CloseFile(3); }), 0);
  EXPECT_EQ(FailureOf([&] { files.CloseFile(0); }), 0);
}

TEST_F(FilesTest, FreeFileNumberIsTheLowestNotOpen) {
  EXPECT_EQ(files.FreeFileNumber(), 1);
  for (int number = 1; number <= 3; ++number) {
    files.OpenFile("F" + std::to_string(number), number, FileMode::kOutput);
  }
  files.CloseFile(2);
  EXPECT_EQ(files.FreeFileNumber(), 2);
  files.CloseAllFiles();
  EXPECT_EQ(files.FreeFileNumber(), 1);
  EXPECT_FALSE(files.IsOpen(3));
}

// The name is looked up by the open alone (the check against the files open here goes by
// the opened file), and bytes are never opened for writing.
TEST_F(FilesTest, OpenLooksTheNameUpOnlyByOpeningIt) {
  // Another file is held open so that the check for an already open file has something to compare
  // with. That check may cost no path lookup and no directory read.
  files.OpenFile("PRINTCOL.TXT", 1, FileMode::kAppend);
  dir.WriteFile("101.wav", "clip bytes");
  for (FileMode mode : kAllModes) {
    SCOPED_TRACE(ModeName(mode));
    // Built inside the loop, before the open, so that its counts are for one mode's open and close
    // alone.
    const testing_support::file_calls::ScopedCallCount count;
    files.OpenFile("101.wav", 2, mode);
    files.CloseFile(2);
    EXPECT_EQ(count.counts().opens, 1);
    EXPECT_EQ(count.counts().path_lookups, 0);
    EXPECT_EQ(count.counts().directory_reads, 0);
    EXPECT_EQ(count.counts().opens_for_writing,
              mode == FileMode::kOutput || mode == FileMode::kAppend ? 1 : 0);
  }
}

TEST_F(FilesTest, OneFileOpenTwiceOnlyForReading) {
  for (FileMode first : kAllModes) {
    for (FileMode second : kAllModes) {
      SCOPED_TRACE(std::string(ModeName(first)) + " then " + ModeName(second));
      dir.WriteFile("SHARED.TXT", "kept");
      files.OpenFile("SHARED.TXT", 1, first);
      // Sharing is allowed when both sides read, which makes four of the sixteen pairs. In the
      // other twelve the second open fails and its number stays free.
      const bool both_read = (first == FileMode::kInput || first == FileMode::kByteAccess) &&
                             (second == FileMode::kInput || second == FileMode::kByteAccess);
      // Another spelling of the same name is the same file.
      const int failure = FailureOf([&] { files.OpenFile("shared.txt", 2, second); });
      EXPECT_EQ(failure, both_read ? 0 : services::kFileAlreadyOpen);
      EXPECT_EQ(files.IsOpen(2), both_read);
      // Looked at with Input first because an Output opened first has already emptied the file
      // itself. With Output second, the refusal has to come before the file is cut to nothing.
      if (first == FileMode::kInput) {
        EXPECT_EQ(dir.ReadFile("SHARED.TXT"), "kept") << "a refused Output empties nothing";
      }
      files.CloseAllFiles();
    }
  }
}

TEST_F(FilesTest, SymlinkToAnOpenFileIsTheSameFile) {
  files.OpenFile("REAL.TXT", 1, FileMode::kOutput);
  fs::create_symlink("REAL.TXT", "ALIAS.TXT");
  EXPECT_EQ(FailureOf([&] { files.OpenFile("ALIAS.TXT", 2, FileMode::kInput); }),
            services::kFileAlreadyOpen);
}

// ---------------------------------------------------------------- Append position

struct AppendCase {
  std::string name;
  std::string before;
  std::string after;  // once "XY" is written
};

// Follows the old text-file habit of ending the data with Ctrl+Z: new text goes over the mark, so
// readers that stop there still see it. Writing replaces bytes in place and cuts nothing off:
// "ab", Ctrl+Z, "cdef" becomes "abXYdef", where X took the mark's place and Y that of the "c".
TEST_F(FilesTest, AppendOverwritesTheFirstCtrlZOfTheLast128Bytes) {
  const std::string filler(200, 'a');
  const std::vector<AppendCase> cases = {
      {"no Ctrl+Z", "abc", "abcXY"},
      {"Ctrl+Z at the end", std::string("abc") + kCtrlZ, "abcXY"},
      {"first of several", std::string("abc") + kCtrlZ + kCtrlZ + kCtrlZ,
       std::string("abcXY") + kCtrlZ},
      {"bytes behind it stay", std::string("ab") + kCtrlZ + "cdef", "abXYdef"},
      {"first byte of the last 128", filler.substr(0, 72) + kCtrlZ + filler.substr(0, 127),
       filler.substr(0, 72) + "XY" + filler.substr(0, 126)},
      {"just before the last 128", filler.substr(0, 71) + kCtrlZ + filler.substr(0, 128),
       filler.substr(0, 71) + kCtrlZ + filler.substr(0, 128) + "XY"},
      {"empty file", "", "XY"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("APPEND.TXT", c.before);
    files.OpenFile("APPEND.TXT", 1, FileMode::kAppend);
    files.WriteText(1, "XY");
    files.CloseFile(1);
    EXPECT_EQ(dir.ReadFile("APPEND.TXT"), c.after);
  }
}

TEST_F(FilesTest, AppendCreatesAMissingFile) {
  files.OpenFile("NEW.TXT", 1, FileMode::kAppend);
  files.WriteText(1, "a");
  files.CloseFile(1);
  EXPECT_EQ(dir.ReadFile("NEW.TXT"), "a");
}

// ---------------------------------------------------------------- byte access

TEST_F(FilesTest, ReadBlockFillsPastTheEndWithZeros) {
  // Byte values run from 1 to 100, so each equals its own position counted from 1, as ReadBlock
  // counts. An offset that is wrong by one shows up directly in the values.
  std::string hundred;
  for (int i = 0; i < 100; ++i)
    hundred += static_cast<char>(i + 1);
  dir.WriteFile("CLIP.WAV", hundred);
  files.OpenFile("CLIP.WAV", 1, FileMode::kByteAccess);
  EXPECT_EQ(files.FileLength(1), 100);
  EXPECT_FALSE(files.AtEndOfFile(1));

  // Prefilled with a value that is neither data nor zero, so the zeros checked below must have
  // been written by ReadBlock.
  std::vector<std::uint8_t> block(32767, 0xEE);
  files.ReadBlock(1, 44, block.data(), block.size());
  // Positions 44 to 100 are 57 bytes; the remaining 32,710 of the block lie past the end and must
  // be zero. In this mode AtEndOfFile tells whether the last block ran past the end, so it becomes
  // true here and false again after the next read.
  for (std::size_t i = 0; i < 57; ++i)
    ASSERT_EQ(block[i], 44 + i) << i;
  EXPECT_TRUE(std::all_of(block.begin() + 57, block.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(files.AtEndOfFile(1));

  files.ReadBlock(1, 91, block.data(), 10);
  EXPECT_EQ(block[9], 100);
  EXPECT_FALSE(files.AtEndOfFile(1)) << "a block ending at the last byte did not run past it";

  // Positions start at 1, so 0 is already refused.
  for (std::int32_t position : {0, -5}) {
    EXPECT_EQ(FailureOf([&] { files.ReadBlock(1, position, block.data(), 10); }),
              services::kBadRecordNumber)
        << position;
  }
}

TEST_F(FilesTest, MissingFileIsCreatedOnlyForWritingAndBytes) {
  EXPECT_EQ(FailureOf([&] { files.OpenFile("GONE.TXT", 1, FileMode::kInput); }),
            services::kFileNotFound);
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_FALSE(fs::exists(dir.path() / "GONE.TXT"));

  EXPECT_EQ(FailureOf([&] { files.OpenExistingFile("GONE.TXT", 1); }), services::kFileNotFound);
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_FALSE(fs::exists(dir.path() / "GONE.TXT"));

  // Comes last because it creates the file that the checks above need to be missing. Opening for
  // bytes makes an empty file, where OpenExistingFile, which also opens for bytes, refuses.
  files.OpenFile("GONE.TXT", 1, FileMode::kByteAccess);
  EXPECT_TRUE(fs::exists(dir.path() / "GONE.TXT"));
  EXPECT_EQ(files.FileLength(1), 0);
}

TEST_F(FilesTest, ExistingFileOpensForBytesInOneOpen) {
  dir.WriteFile("CLIP.WAV", "RIFFdata");
  {
    const file_calls::ScopedCallCount count;
    files.OpenExistingFile("CLIP.WAV", 1);
    EXPECT_EQ(count.counts().opens, 1);
    EXPECT_EQ(count.counts().opens_for_writing, 0);
  }
  EXPECT_EQ(files.FileLength(1), 8);
  std::array<std::uint8_t, 4> block{};
  // Position 5 is the fifth byte counted from 1, the "d" of "data".
  files.ReadBlock(1, 5, block.data(), block.size());
  EXPECT_EQ(std::string(block.begin(), block.end()), "data");
  EXPECT_EQ(FailureOf([&] { files.ReadLine(1); }), services::kBadFileMode);
}

// ---------------------------------------------------------------- host failures

TEST_F(FilesTest, FullDiskClosesTheFileAndFreesItsNumber) {
  const std::vector<std::function<void(services::FileTable&)>> writes = {
      [](services::FileTable& table) { table.WriteText(1, "a"); },
      [](services::FileTable& table) { table.WriteLine(1, "a"); },
  };
  // With a size limit of 0 the open still works, as it puts no bytes in the file, and the first
  // byte written fails. The second round can use number 1 again because the failed write has
  // closed the file.
  const testing_support::FileSizeLimit limit(0);
  ASSERT_TRUE(limit.active());
  for (const auto& write : writes) {
    files.OpenFile("PRINTCOL.TXT", 1, FileMode::kOutput);
    EXPECT_EQ(FailureOf([&] { write(files); }), services::kDiskFull);
    EXPECT_FALSE(files.IsOpen(1));
    EXPECT_EQ(files.FreeFileNumber(), 1);
  }
}

struct OpenFailureCase {
  std::string name;
  FileMode mode;
  int failure;
};

TEST_F(FilesTest, OpenFailuresCarryTheirNumbers) {
  fs::create_directory("Notes");
  fs::create_symlink("/dev/zero", "ZERO.TXT");
  // The directory is "Notes" on disk and is found under "NOTES", so these cases also pass through
  // the matching of names without regard to case. The NUL case gives its length, or the name would
  // end after "A"; 300 characters exceed the 255 bytes Linux commonly allows for a file name.
  std::vector<OpenFailureCase> cases = {
      {"NOTES", FileMode::kOutput, services::kPathFileAccessError},
      {"NOTES", FileMode::kAppend, services::kPathFileAccessError},
      {"NOTES", FileMode::kInput, services::kPathFileAccessError},
      {"NOTES\\..\\NOTES\\", FileMode::kByteAccess, services::kPathFileAccessError},
      {std::string("A\0B.TXT", 7), FileMode::kOutput, services::kBadFileName},
      {std::string(300, 'n'), FileMode::kOutput, services::kBadFileName},
  };
  for (FileMode mode : kAllModes) {
    cases.push_back({"NODIR\\X.TXT", mode, services::kPathNotFound});
    // A device is refused as a directory is.
    cases.push_back({"ZERO.TXT", mode, services::kPathFileAccessError});
    cases.push_back({"\\DEV\\NULL", mode, services::kPathFileAccessError});
  }
  for (const OpenFailureCase& c : cases) {
    EXPECT_EQ(FailureOf([&] { files.OpenFile(c.name, 1, c.mode); }), c.failure)
        << c.name << " " << ModeName(c.mode);
    EXPECT_FALSE(files.IsOpen(1));
  }
  // A missing directory on the path is reported, even in modes that create missing files, and is
  // not created.
  EXPECT_FALSE(fs::exists("NODIR"));
}

TEST_F(FilesTest, ReadOnlyFileIsRefusedForWritingButReadsAsBytes) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root ignores file permissions";
  dir.WriteFile("ro.wav", "0123");
  fs::permissions("ro.wav", fs::perms::owner_read);
  for (FileMode mode : {FileMode::kOutput, FileMode::kAppend}) {
    EXPECT_EQ(FailureOf([&] { files.OpenFile("RO.WAV", 1, mode); }), services::kPathFileAccessError)
        << ModeName(mode);
  }
  EXPECT_EQ(dir.ReadFile("ro.wav"), "0123");

  files.OpenFile("RO.WAV", 1, FileMode::kByteAccess);
  std::array<std::uint8_t, 2> block{};
  files.ReadBlock(1, 3, block.data(), block.size());
  EXPECT_EQ(block[0], '2');

  fs::permissions("ro.wav", fs::perms::none);
  // Both opens read, so sharing would allow this one. The refusal comes from the permissions,
  // which are checked when a file is opened, and number 1 stays open regardless.
  EXPECT_EQ(FailureOf([&] { files.OpenFile("RO.WAV", 2, FileMode::kInput); }),
            services::kPathFileAccessError);
}

TEST_F(FilesTest, FileLockedByAnotherProgramIsRefusedForWriting) {
  dir.WriteFile("LOCKED.TXT", "x");
  // An open file description lock conflicts with every other description, as another
  // program's lock would.
  const int holder = open("LOCKED.TXT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // Zeroed first: with l_start and l_len at 0 the lock covers the whole file, and Linux requires
  // l_pid to be 0 for this kind of lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
  // ByteAccess is refused here along with the writing modes, though it opens the file for reading
  // alone. Input is the one mode that gets past the lock.
  for (FileMode mode : {FileMode::kOutput, FileMode::kAppend, FileMode::kByteAccess}) {
    EXPECT_EQ(FailureOf([&] { files.OpenFile("LOCKED.TXT", 1, mode); }),
              services::kPermissionDenied)
        << ModeName(mode);
  }
  EXPECT_EQ(FailureOf([&] { files.OpenExistingFile("LOCKED.TXT", 1); }),
            services::kPermissionDenied);
  EXPECT_EQ(FailureOf([&] { files.KeepEarlierFile("LOCKED.TXT"); }), services::kPermissionDenied);
  // Reading changes nothing: the text another program writes can be read meanwhile.
  files.OpenFile("LOCKED.TXT", 1, FileMode::kInput);
  EXPECT_EQ(files.ReadLine(1), "x");
  close(holder);
  EXPECT_EQ(dir.ReadFile("LOCKED.TXT"), "x") << "a refused Output empties nothing";
  EXPECT_FALSE(fs::exists("LOCKED.001"));
}

// Two copies of the program in one directory: the second may read what the first writes,
// but neither replace, continue nor rename it.
TEST_F(FilesTest, SecondCopyCannotWriteTheFileTheFirstWrites) {
  files.OpenFile("PRINTCOL.TXT", 1, FileMode::kOutput);
  files.WriteLine(1, "COLOR 3");
  files.WriteText(1, "abc");

  host::FileSystem other_file_system;
  // A table of its own knows nothing of the files the first one has open, as in a second process.
  // The refusal therefore comes from the lock on the file, and its number is kPermissionDenied
  // where one table would report kFileAlreadyOpen.
  services::FileTable other{other_file_system};
  EXPECT_EQ(FailureOf([&] { other.OpenFile("PRINTCOL.TXT", 1, FileMode::kOutput); }),
            services::kPermissionDenied);
  EXPECT_EQ(FailureOf([&] { other.OpenFile("PRINTCOL.TXT", 1, FileMode::kAppend); }),
            services::kPermissionDenied);
  EXPECT_EQ(FailureOf([&] { other.KeepEarlierFile("PRINTCOL.TXT"); }), services::kPermissionDenied);
  EXPECT_FALSE(other.IsOpen(1));
  other.OpenFile("PRINTCOL.TXT", 1, FileMode::kInput);
  EXPECT_EQ(other.ReadLine(1), "COLOR 3");
  EXPECT_EQ(other.ReadLine(1), "abc");
  other.CloseFile(1);

  files.WriteText(1, "d");
  files.CloseFile(1);
  EXPECT_EQ(dir.ReadFile("PRINTCOL.TXT"), "COLOR 3\r\nabcd");
  other.OpenFile("PRINTCOL.TXT", 1, FileMode::kAppend);
  other.WriteText(1, "e");
  other.CloseFile(1);
  EXPECT_EQ(dir.ReadFile("PRINTCOL.TXT"), "COLOR 3\r\nabcde") << "free again once closed";
}

// ---------------------------------------------------------------- keeping earlier files

TEST_F(FilesTest, KeepEarlierFileTakesTheNextFreeNumberAndReplacesNothing) {
  dir.WriteFile("PRINTCOL.002", "not ours");
  dir.WriteFile("printcol.004", "not ours either");
  // 002 is taken, and so is 004 in lower case, which must count as the same name. The three files
  // therefore go to 001, 003 and 005. The first text ends in Ctrl+Z and NUL to show that its bytes
  // are kept whole and not read as text.
  const std::vector<std::pair<std::string, std::string>> kept = {
      {std::string("first\r\n\x1a\0", 9), "PRINTCOL.001"},
      {"second", "PRINTCOL.003"},
      {"third", "PRINTCOL.005"},
  };
  for (const auto& [text, name] : kept) {
    dir.WriteFile("PRINTCOL.TXT", text);
    files.KeepEarlierFile("PRINTCOL.TXT");
    EXPECT_FALSE(fs::exists("PRINTCOL.TXT")) << name;
    EXPECT_EQ(dir.ReadFile(name), text);
  }
  EXPECT_EQ(dir.ReadFile("PRINTCOL.002"), "not ours");
  EXPECT_EQ(dir.ReadFile("printcol.004"), "not ours either");

  files.KeepEarlierFile("PRINTCOL.TXT");
  EXPECT_FALSE(fs::exists("PRINTCOL.006")) << "a missing file leaves nothing to keep";

  fs::create_directory("Notes");
  dir.WriteFile("Notes/draft", "no extension");
  // The directory keeps its spelling on disk, while the kept file takes its base name as the
  // caller wrote it: "draft" becomes "DRAFT.001".
  files.KeepEarlierFile("NOTES\\DRAFT");
  EXPECT_EQ(dir.ReadFile("Notes/DRAFT.001"), "no extension");
}

TEST_F(FilesTest, KeepEarlierFileFailsWithoutTouchingTheFile) {
  dir.WriteFile("PRINTCOL.TXT", "text");
  // Even a file open just for reading in this table may not be renamed.
  files.OpenFile("PRINTCOL.TXT", 1, FileMode::kInput);
  EXPECT_EQ(FailureOf([&] { files.KeepEarlierFile("PRINTCOL.TXT"); }), services::kFileAlreadyOpen);
  files.CloseFile(1);
  {
    // Held in a block of its own because files are created in this directory further down.
    const testing_support::UnwritableDirectory unwritable(dir.path());
    EXPECT_EQ(FailureOf([&] { files.KeepEarlierFile("PRINTCOL.TXT"); }),
              services::kPathFileAccessError);
  }
  EXPECT_EQ(dir.ReadFile("PRINTCOL.TXT"), "text");
  EXPECT_FALSE(fs::exists("PRINTCOL.001"));

  for (int number = 1; number <= 999; ++number) {
    std::string extension = std::to_string(number);
    // Pads to three digits: 7 gets two zeros and becomes "007", and 999 gets none.
    extension.insert(0, 3 - extension.size(), '0');
    dir.WriteFile("PRINTCOL." + extension, "");
  }
  EXPECT_EQ(FailureOf([&] { files.KeepEarlierFile("PRINTCOL.TXT"); }), services::kTooManyFiles);
  EXPECT_EQ(dir.ReadFile("PRINTCOL.TXT"), "text");
  EXPECT_EQ(dir.ReadFile("PRINTCOL.001"), "");
  EXPECT_EQ(dir.ReadFile("PRINTCOL.999"), "");
}

// The last number is a number like any other.
TEST_F(FilesTest, KeepEarlierFileTakesTheLastNumberWhenOnlyItIsFree) {
  for (int number = 1; number < 999; ++number) {
    std::string extension = std::to_string(number);
    extension.insert(0, 3 - extension.size(), '0');
    dir.WriteFile("PRINTCOL." + extension, "");
  }
  dir.WriteFile("PRINTCOL.TXT", "text");
  files.KeepEarlierFile("PRINTCOL.TXT");
  EXPECT_EQ(dir.ReadFile("PRINTCOL.999"), "text");
  EXPECT_FALSE(fs::exists("PRINTCOL.TXT"));
  EXPECT_EQ(dir.ReadFile("PRINTCOL.998"), "");
}

// Some FUSE and network mounts have neither the exclusive rename nor hard links: the earlier
// text is kept all the same, and a numbered file that is there already stays as it is.
TEST_F(FilesTest, KeepEarlierFileWithoutExclusiveRenameOrHardLinks) {
  testing_support::file_calls::Faults faults;
  faults.no_exclusive_rename = true;
  faults.no_hard_links = true;
  // In force until the test ends, so both calls below have to manage without either way of
  // renaming.
  const testing_support::file_calls::ScopedFaults steered(faults);
  dir.WriteFile("PRINTCOL.001", "not ours");
  dir.WriteFile("PRINTCOL.TXT", "first");
  files.KeepEarlierFile("PRINTCOL.TXT");
  dir.WriteFile("PRINTCOL.TXT", "second");
  files.KeepEarlierFile("PRINTCOL.TXT");
  EXPECT_EQ(dir.ReadFile("PRINTCOL.001"), "not ours");
  EXPECT_EQ(dir.ReadFile("PRINTCOL.002"), "first");
  EXPECT_EQ(dir.ReadFile("PRINTCOL.003"), "second");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The whole listing is compared, so a temporary file left behind, or the original still in
  // place, would fail the test. It is sorted first because a directory is read in no fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"PRINTCOL.001", "PRINTCOL.002", "PRINTCOL.003"}));
}

TEST_F(FilesTest, NoDescriptorLeftIsTooManyFiles) {
  dir.WriteFile("ONE.TXT", "1");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor, which is closed again at once. A limit equal to that
  // number allows descriptors below it alone, and those are all in use: if 0 to 4 are taken, dup
  // gives 5, and a limit of 5 leaves none for the open.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const int failure = FailureOf([&] { files.OpenFile("ONE.TXT", 1, FileMode::kInput); });
  // Restored before the result is checked, so that nothing after the open, GoogleTest's reporting
  // included, runs short of descriptors.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(failure, services::kTooManyFiles);
}

TEST_F(FilesTest, NamesMatchWithoutRegardToCase) {
  fs::create_directories("home/ann");
  dir.WriteFile("home/ann/101.wav", "RIFF");
  std::string absolute = (fs::canonical(dir.path()) / "home/ann/101.wav").string();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  // Upper-cases the whole path, so the directories above the temporary one must be matched without
  // regard to case too. The lambda takes unsigned char because toupper is undefined for negative
  // values other than EOF.
  std::transform(absolute.begin(), absolute.end(), absolute.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

  for (const std::string& name : {std::string("HOME\\ANN\\101.WAV"), absolute}) {
    files.OpenFile(name, 1, FileMode::kByteAccess);
    EXPECT_EQ(files.FileLength(1), 4) << name;
    files.CloseFile(1);
  }

  files.OpenFile("HOME\\ANN\\Draft.TXT", 1, FileMode::kOutput);
  files.CloseFile(1);
  // Directories that exist are matched and keep their lower-case names; the last part has nothing
  // to match and is created exactly as given.
  EXPECT_TRUE(fs::exists("home/ann/Draft.TXT")) << "a new file takes the name as written";
}

}  // namespace
