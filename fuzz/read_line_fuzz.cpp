// Arbitrary files read line by line: reading ends, no line is longer than a text may be,
// only line ends and NULs are dropped, and looking ahead never consumes. Byte access and
// opening for Append go over the same file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/seam/file_system.h"
#include "services/files.h"
#include "services/service_error.h"
#include "services/text.h"
#include "support/fuzz_check.h"
#include "support/text_checks.h"

namespace {

using Lines = std::vector<std::string>;
using testing_support::WithoutBytes;

constexpr const char* kFileName = "FUZZ.TXT";
constexpr std::size_t kMaxLine = services::kMaxTextLength;
constexpr std::size_t kClipBlock = 32767;
constexpr std::size_t kAppendScanBytes = 128;
// Long enough to pass the reader's 64 KiB chunk and the cut of an overlong line.
constexpr std::size_t kRepeatedSize = 70'000;
constexpr char kNul = '\0';
constexpr char kCr = '\r';
constexpr char kCtrlZ = '\x1a';
constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kLineEndsAndNul("\r\n\0", 3);
constexpr std::string_view kNulOnly("\0", 1);

constexpr int kLinesFile = 1;
constexpr int kPeekedFile = 2;
constexpr int kBytesFile = 3;
constexpr int kAppendFile = 4;

// Every input works in a scratch directory of its own process, under TMPDIR: a closed file
// is synced to disk, so a memory file system keeps the runs fast.
int EnterScratchDirectory() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string dir = (base / "scribomata-read-line-XXXXXX").string();
  FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
  std::filesystem::current_path(dir);
  return 0;
}

void WriteFile(const std::string& bytes) {
  std::ofstream out(kFileName, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::string ReadFile() {
  std::ifstream in(kFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool RaisesInputPastEnd(services::FileTable& files, int number) {
  try {
    files.ReadLine(number);
  } catch (const services::ServiceError& failure) {
    FUZZ_CHECK(failure.number() == services::kInputPastEndOfFile);
    return true;
  }
  return false;
}

// The lines, asking AtEndOfFile before each one (and once more, which must not consume).
Lines ReadAsked(services::FileTable& files, std::size_t bound) {
  Lines lines;
  while (!files.AtEndOfFile(kLinesFile)) {
    FUZZ_CHECK(!files.AtEndOfFile(kLinesFile));
    lines.push_back(files.ReadLine(kLinesFile));
    FUZZ_CHECK(lines.size() <= bound);
  }
  FUZZ_CHECK(RaisesInputPastEnd(files, kLinesFile));
  FUZZ_CHECK(files.AtEndOfFile(kLinesFile));
  return lines;
}

// The lines, reading until the failure that ends the file.
Lines ReadUntilFailure(services::FileTable& files, std::size_t bound) {
  Lines lines;
  for (;;) {
    try {
      lines.push_back(files.ReadLine(kPeekedFile));
    } catch (const services::ServiceError& failure) {
      FUZZ_CHECK(failure.number() == services::kInputPastEndOfFile);
      break;
    }
    FUZZ_CHECK(lines.size() <= bound);
  }
  FUZZ_CHECK(files.AtEndOfFile(kPeekedFile));
  return lines;
}

void CheckLines(const std::string& bytes, services::FileTable& files) {
  // Ctrl+Z ends the file; each line takes at least one byte.
  const std::string readable = bytes.substr(0, bytes.find(kCtrlZ));
  files.OpenFile(kFileName, kLinesFile, services::FileMode::kInput);
  files.OpenFile(kFileName, kPeekedFile, services::FileMode::kInput);
  const Lines lines = ReadAsked(files, readable.size());
  FUZZ_CHECK(ReadUntilFailure(files, readable.size()) == lines);
  files.CloseFile(kLinesFile);
  files.CloseFile(kPeekedFile);

  std::string joined;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.size() <= kMaxLine);
    FUZZ_CHECK(line.find(kNul) == std::string::npos);
    joined += line;
  }
  FUZZ_CHECK(lines.empty() == readable.empty());
  // Only NULs and line ends are ever dropped, and nothing is changed or added.
  FUZZ_CHECK(WithoutBytes(joined, kLineEnds) == WithoutBytes(readable, kLineEndsAndNul));
  if (readable.find(kCr) == std::string::npos) {
    // Without a CR no line ends: the text comes whole, cut only where a text is full.
    FUZZ_CHECK(joined == WithoutBytes(readable, kNulOnly));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      FUZZ_CHECK(lines[i].size() == kMaxLine);
  }
}

void CheckBlocks(const std::string& bytes, services::FileTable& files) {
  files.OpenFile(kFileName, kBytesFile, services::FileMode::kByteAccess);
  FUZZ_CHECK(!files.AtEndOfFile(kBytesFile));
  FUZZ_CHECK(files.FileLength(kBytesFile) == static_cast<std::int32_t>(bytes.size()));
  const auto size = static_cast<std::int32_t>(bytes.size());
  std::vector<std::uint8_t> block(kClipBlock);
  static const std::vector<std::uint8_t> zeros(kClipBlock, 0);
  for (const std::int32_t position : {1, 44, size, size + 1, size + 1000}) {
    if (position < 1)
      continue;
    files.ReadBlock(kBytesFile, position, block.data(), block.size());
    const std::size_t offset = std::min(bytes.size(), static_cast<std::size_t>(position) - 1);
    const std::size_t from_file = std::min(block.size(), bytes.size() - offset);
    FUZZ_CHECK(std::memcmp(block.data(), bytes.data() + offset, from_file) == 0);
    FUZZ_CHECK(std::memcmp(block.data() + from_file, zeros.data(), block.size() - from_file) == 0);
    FUZZ_CHECK(files.AtEndOfFile(kBytesFile) == (from_file < block.size()));
  }
  for (const std::int32_t position : {0, -1}) {
    try {
      files.ReadBlock(kBytesFile, position, block.data(), block.size());
      FUZZ_CHECK(false);
    } catch (const services::ServiceError& failure) {
      FUZZ_CHECK(failure.number() == services::kBadRecordNumber);
    }
  }
  files.CloseFile(kBytesFile);
}

void CheckAppend(const std::string& bytes, services::FileTable& files) {
  const std::size_t tail = bytes.size() - std::min(bytes.size(), kAppendScanBytes);
  const std::size_t ctrl_z = bytes.find(kCtrlZ, tail);
  const std::string kept = bytes.substr(0, ctrl_z);
  files.OpenFile(kFileName, kAppendFile, services::FileMode::kAppend);
  files.WriteText(kAppendFile, "!");
  files.CloseFile(kAppendFile);
  FUZZ_CHECK(ReadFile().starts_with(kept + "!"));
}

void CheckFile(const std::string& bytes) {
  WriteFile(bytes);
  host::FileSystem file_system;
  services::FileTable files(file_system);
  CheckLines(bytes, files);
  CheckBlocks(bytes, files);
  CheckAppend(bytes, files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int entered = EnterScratchDirectory();
  (void)entered;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckFile(bytes);
  // Half of the inputs again, repeated past the reader's chunk and the longest line.
  if (size > 0 && (data[0] & 1) != 0) {
    std::string repeated;
    while (repeated.size() < kRepeatedSize)
      repeated += bytes;
    CheckFile(repeated);
  }
  return 0;
}
