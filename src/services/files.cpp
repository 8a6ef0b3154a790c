/*
 * Keeps a table of numbered open files and moves bytes between callers and the host file system,
 * turning host statuses into numbered ServiceErrors. A number must be opened before it is used,
 * and its slot then owns the file and its state. Reading lines, peeking, skipping and seeking
 * share one chunk buffer for each Input file, so each goes on where the last one stopped. Writes
 * bypass that buffer and are synced at line ends and on close.
 */
#include "services/files.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "services/service_error.h"
#include "services/text.h"

namespace services {
namespace {

constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;
// A kept file's extension: three digits, as a DOS name holds.
constexpr int kLastKeptNumber = 999;
constexpr std::size_t kKeptNumberDigits = 3;

// Old editors padded the last record of a text file with Ctrl+Z; only this tail is searched.
constexpr std::uint64_t kAppendScanBytes = 128;

constexpr unsigned char kNul = 0;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;
constexpr unsigned char kCtrlZ = 26;

bool Writes(FileMode mode) {
  return mode == FileMode::kOutput || mode == FileMode::kAppend;
}

// The bytes at which ReadLine stops copying a run; it then treats each by its own rule.
bool EndsLine(unsigned char byte) {
  return byte == kNul || byte == kLf || byte == kCr || byte == kCtrlZ;
}

host::OpenMode HostMode(FileMode mode) {
  switch (mode) {
    case FileMode::kInput:
      return host::OpenMode::kRead;
    case FileMode::kOutput:
      return host::OpenMode::kWriteTruncate;
    case FileMode::kAppend:
      return host::OpenMode::kAppend;
    case FileMode::kByteAccess:
      break;
  }
  // Bytes are only ever read here; a missing file is made, as a byte-access open does.
  return host::OpenMode::kReadCreate;
}

// The failure number of a read, write or sync that the host refused.
int TransferFailure(host::FileStatus status) {
  switch (status) {
    case host::FileStatus::kNoSpace:
      return kDiskFull;
    case host::FileStatus::kAccessDenied:
    case host::FileStatus::kReadOnly:
    case host::FileStatus::kIsDirectory:
    case host::FileStatus::kIsDevice:
      return kPathFileAccessError;
    case host::FileStatus::kLocked:
    case host::FileStatus::kWriteProtected:
      return kPermissionDenied;
    case host::FileStatus::kTooManyFiles:
      return kTooManyFiles;
    default:
      return kDeviceIoError;
  }
}

int OpenFailure(host::FileStatus status) {
  switch (status) {
    case host::FileStatus::kNotFound:
      return kFileNotFound;
    case host::FileStatus::kPathNotFound:
      return kPathNotFound;
    case host::FileStatus::kBadName:
      return kBadFileName;
    case host::FileStatus::kRefused:
      return kFileAlreadyOpen;
    default:
      return TransferFailure(status);
  }
}

// Uses the transfer table, so a kNotFound arriving here becomes kDeviceIoError; failed opens and
// renames go through OpenFailure instead.
void Check(host::FileStatus status) {
  if (status != host::FileStatus::kOk)
    throw ServiceError(TransferFailure(status));
}

// "NOTES\PRINTCOL.TXT" and 1 give "NOTES\PRINTCOL.001"; a name without an extension gets one.
std::string NumberedName(const std::string& name, int number) {
  const std::size_t separator = name.find_last_of("\\/");
  const std::size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a directory: "A.B\NOTES" and 7 give
  // "A.B\NOTES.007".
  const bool has_extension =
      dot != std::string::npos && (separator == std::string::npos || dot > separator);
  std::string digits = std::to_string(number);
  digits.insert(0, kKeptNumberDigits - std::min(kKeptNumberDigits, digits.size()), '0');
  return (has_extension ? name.substr(0, dot) : name) + "." + digits;
}

}  // namespace

// One slot's file. In Input mode next never passes filled, the bytes between them are read but not
// yet taken, and buffer_offset + next is the caller's position in the file.
struct FileTable::OpenFileEntry {
  OpenFileEntry(FileMode mode_in, std::string name_in, host::File file_in)
      : mode(mode_in), name(std::move(name_in)), file(std::move(file_in)) {}

  // The next byte of an Input file without taking it; nullopt at the end of the data.
  std::optional<unsigned char> Peek() {
    if (next == filled && !Refill())
      return std::nullopt;
    return buffer[next];
  }

  // A Ctrl+Z counts as the end even if bytes follow it; it is not taken, so asking again gives the
  // same answer.
  bool AtEnd() {
    std::optional<unsigned char> byte = Peek();
    return !byte || *byte == kCtrlZ;
  }

  // Reads the next chunk once the buffer is used up; false at the end of the data.
  bool Refill() {
    // The used-up chunk is added before the counts are cleared, so the position stays right even
    // when the read below throws.
    buffer_offset += filled;
    next = 0;
    filled = 0;
    // An end once seen is remembered, and no further read is tried until SeekInput clears the
    // flag.
    if (data_ended)
      return false;
    buffer.resize(kReadChunkBytes);
    std::size_t count = 0;
    Check(file.Read(buffer.data(), buffer.size(), count));
    filled = count;
    data_ended = count == 0;
    return !data_ended;
  }

  FileMode mode;
  std::string name;  // the DOS name it was opened under
  host::File file;
  std::vector<unsigned char> buffer;  // Input only
  std::uint64_t buffer_offset = 0;    // where in the file the buffer's first byte stands
  std::size_t next = 0;
  std::size_t filled = 0;
  bool data_ended = false;
  bool ran_past_end = false;  // ByteAccess only: the last ReadBlock went beyond the end
};

FileTable::FileTable(host::FileSystem& file_system) : file_system_(file_system) {}

FileTable::~FileTable() {
  try {
    CloseAllFiles();
  } catch (const ServiceError&) {
    // Nobody is left to tell; the files are closed either way.
  }
}

// Throws for a number out of range as well as for an empty slot, which keeps the index in bounds.
// The reference dies when the slot is closed or given up.
FileTable::OpenFileEntry& FileTable::Entry(int number) const {
  if (!IsOpen(number))
    throw ServiceError(kBadFileNameOrNumber);
  return *open_[static_cast<std::size_t>(number)];
}

FileTable::OpenFileEntry& FileTable::InputEntry(int number) const {
  OpenFileEntry& entry = Entry(number);
  if (entry.mode != FileMode::kInput)
    throw ServiceError(kBadFileMode);
  return entry;
}

const std::string& FileTable::FileName(int number) const {
  return Entry(number).name;
}

bool FileTable::IsOpen(int number) const {
  return number >= 1 && number <= kMaxFileNumber && open_[static_cast<std::size_t>(number)];
}

int FileTable::FreeFileNumber() const {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (!IsOpen(number))
      return number;
  }
  throw ServiceError(kTooManyFiles);
}

void FileTable::OpenFile(const std::string& name, int number, FileMode mode) {
  Open(name, number, mode, HostMode(mode));
}

void FileTable::OpenExistingFile(const std::string& name, int number) {
  Open(name, number, FileMode::kByteAccess, host::OpenMode::kReadExisting);
}

// Number, name and slot are checked before the host is asked, so a bad call cannot create or
// truncate a file. The entry enters the table last: if the tail scan throws, the number stays
// free.
void FileTable::Open(const std::string& name, int number, FileMode mode, host::OpenMode host_mode) {
  if (number < 1 || number > kMaxFileNumber || name.empty()) {
    throw ServiceError(kBadFileNameOrNumber);
  }
  if (IsOpen(number))
    throw ServiceError(kFileAlreadyOpen);

  // Checked once the file is open and before anything is emptied, on the file itself: no
  // second lookup of the name.
  const bool writing = Writes(mode);
  host::OpenResult opened = file_system_.Open(
      name, host_mode,
      [this, writing](const host::FileIdentity& file) { return OpenHereFor(file, writing); });
  if (opened.status != host::FileStatus::kOk)
    throw ServiceError(OpenFailure(opened.status));
  auto entry = std::make_unique<OpenFileEntry>(mode, name, std::move(opened.file));

  if (mode == FileMode::kAppend) {
    std::uint64_t size = 0;
    Check(entry->file.Size(size));
    // With 1000 bytes the scan starts at 872; with 50 the min makes it start at 0 instead of
    // wrapping.
    const std::uint64_t tail_start = size - std::min(size, kAppendScanBytes);
    std::array<unsigned char, kAppendScanBytes> tail{};
    std::size_t count = 0;
    Check(entry->file.ReadAt(tail_start, tail.data(), size - tail_start, count));
    const auto* ctrl_z = std::find(tail.data(), tail.data() + count, kCtrlZ);
    if (ctrl_z != tail.data() + count) {
      // Text added behind a Ctrl+Z would be out of ReadLine's reach, so the position goes back to
      // the first one: index 120 in a tail starting at 872 gives 992.
      Check(entry->file.Seek(tail_start + static_cast<std::uint64_t>(ctrl_z - tail.data())));
    }
  }
  open_[static_cast<std::size_t>(number)] = std::move(entry);
}

// Several readers may share a file, but a writer shares with nobody: a writing request conflicts
// with any entry on that file, a reading one with entries open for Output or Append.
bool FileTable::OpenHereFor(const host::FileIdentity& file, bool writing) const {
  return std::any_of(open_.begin(), open_.end(), [&](const auto& entry) {
    return entry && entry->file.identity() == file && (writing || Writes(entry->mode));
  });
}

void FileTable::CheckNotOpenFor(const std::string& name, bool writing) const {
  const std::optional<host::FileIdentity> identity = file_system_.Identify(name);
  if (identity && OpenHereFor(*identity, writing))
    throw ServiceError(kFileAlreadyOpen);
}

// Renames an existing file to the first free number from 001 to 999. The rename itself tests for a
// free name: if .001 and .002 are taken, two tries return kExists and the third uses .003. A
// missing file counts as success, as there is nothing to keep.
void FileTable::KeepEarlierFile(const std::string& name) {
  if (name.empty())
    throw ServiceError(kBadFileNameOrNumber);
  CheckNotOpenFor(name, true);
  for (int number = 1; number <= kLastKeptNumber; ++number) {
    const host::FileStatus status =
        file_system_.RenameWithoutReplacing(name, NumberedName(name, number));
    if (status == host::FileStatus::kOk || status == host::FileStatus::kNotFound)
      return;
    if (status != host::FileStatus::kExists)
      throw ServiceError(OpenFailure(status));
  }
  // As a DOS directory without a free entry.
  throw ServiceError(kTooManyFiles);
}

void FileTable::CloseFile(int number) {
  if (!IsOpen(number))
    return;
  // The entry leaves the table first, so the number is free even when syncing or closing fails.
  // Both results are collected before either is checked, or a failed sync would skip the Close
  // call.
  std::unique_ptr<OpenFileEntry> entry = std::move(open_[static_cast<std::size_t>(number)]);
  host::FileStatus synced = Writes(entry->mode) ? entry->file.Sync() : host::FileStatus::kOk;
  host::FileStatus closed = entry->file.Close();
  Check(synced);
  Check(closed);
}

// A failure on one file does not keep the others open; the first failure is rethrown after the
// loop.
void FileTable::CloseAllFiles() {
  std::optional<ServiceError> first_failure;
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    try {
      CloseFile(number);
    } catch (const ServiceError& failure) {
      if (!first_failure)
        first_failure = failure;
    }
  }
  if (first_failure)
    throw *first_failure;
}

// Returns the next line without its CR or CR LF, at most kMaxTextLength bytes. "AB\r\nCD" gives
// "AB" and then "CD", while "A\n\rB" comes back whole as one line. NULs are dropped.
std::string FileTable::ReadLine(int number) {
  OpenFileEntry& entry = Entry(number);
  if (Writes(entry.mode))
    throw ServiceError(kInputPastEndOfFile);
  if (entry.mode != FileMode::kInput)
    throw ServiceError(kBadFileMode);
  if (entry.AtEnd())
    throw ServiceError(kInputPastEndOfFile);

  std::string line;
  for (;;) {
    if (entry.next == entry.filled && !entry.Refill())
      break;
    // Take the run of ordinary bytes at once.
    const std::size_t start = entry.next;
    // With no room left the run is empty, but the byte at hand is still examined, so a CR right
    // after a full line ends that line instead of producing an empty one next.
    const std::size_t room = kMaxTextLength - line.size();
    std::size_t end = start;
    while (end < entry.filled && end - start < room && !EndsLine(entry.buffer[end]))
      ++end;
    line.append(reinterpret_cast<const char*>(entry.buffer.data() + start), end - start);
    entry.next = end;
    if (end == entry.filled)
      continue;

    const unsigned char byte = entry.buffer[end];
    if (byte == kCtrlZ)
      break;  // left in place: it stays the end
    if (byte == kNul) {
      ++entry.next;
      continue;
    }
    if (byte == kCr) {
      ++entry.next;
      // Peek may refill, so a CR at the end of one chunk still pairs with an LF at the start of
      // the next.
      if (entry.Peek() == kLf)
        ++entry.next;
      break;
    }
    if (line.size() >= kMaxTextLength)
      break;  // full: the rest begins the next line
    // An LF not after a line-ending CR belongs to the line, and so does a CR right after it.
    ++entry.next;
    line += static_cast<char>(kLf);
    // On a full line the CR is not added; the next turn of the loop takes it as the end of this
    // line.
    if (line.size() < kMaxTextLength && entry.Peek() == kCr) {
      ++entry.next;
      line += static_cast<char>(kCr);
    }
  }
  return line;
}

// Input looks ahead at the next byte; ByteAccess reports on the last ReadBlock that succeeded, and
// so says false before the first one.
bool FileTable::AtEndOfFile(int number) {
  OpenFileEntry& entry = Entry(number);
  switch (entry.mode) {
    case FileMode::kInput:
      return entry.AtEnd();
    case FileMode::kByteAccess:
      return entry.ran_past_end;
    default:
      throw ServiceError(kBadFileMode);
  }
}

// The entry must be the one in the slot for this number: a full disk destroys it here and frees
// the number, while other failures leave the file open.
void FileTable::WriteBytes(int number, OpenFileEntry& entry, const std::string& bytes) {
  host::FileStatus status = entry.file.Write(bytes.data(), bytes.size());
  // Each line end is made durable: a crash or a closed terminal must not lose typed lines.
  if (status == host::FileStatus::kOk && bytes.find(static_cast<char>(kLf)) != std::string::npos) {
    status = entry.file.Sync();
  }
  if (status == host::FileStatus::kNoSpace) {
    // The text that did not fit is lost and the file is given up.
    open_[static_cast<std::size_t>(number)].reset();
  }
  Check(status);
}

void FileTable::WriteText(int number, const std::string& text) {
  OpenFileEntry& entry = Entry(number);
  if (!Writes(entry.mode))
    throw ServiceError(kBadFileMode);
  WriteBytes(number, entry, text);
}

// The LF added here makes WriteBytes sync the file after each line.
void FileTable::WriteLine(int number, const std::string& text) {
  OpenFileEntry& entry = Entry(number);
  if (!Writes(entry.mode))
    throw ServiceError(kBadFileMode);
  WriteBytes(number, entry, text + "\r\n");
}

std::int32_t FileTable::FileLength(int number) {
  OpenFileEntry& entry = Entry(number);
  std::uint64_t size = 0;
  Check(entry.file.Size(size));
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(size, kLargest));
}

std::string FileTable::ReadStart(int number, std::size_t length) {
  return ReadAt(number, 0, length);
}

// Reads at an absolute offset without touching the chunk buffer or its counters. The string
// shrinks to the count read, so it may be shorter than asked.
std::string FileTable::ReadAt(int number, std::uint64_t offset, std::size_t length) {
  OpenFileEntry& entry = InputEntry(number);
  std::string bytes(length, '\0');
  std::size_t count = 0;
  Check(entry.file.ReadAt(offset, bytes.data(), length, count));
  bytes.resize(count);
  return bytes;
}

FileStamp FileTable::Stamp(int number) {
  OpenFileEntry& entry = Entry(number);
  FileStamp stamp{entry.file.identity(), {}};
  Check(entry.file.Stamp(stamp.data));
  return stamp;
}

std::uint64_t FileTable::InputPosition(int number) {
  const OpenFileEntry& entry = InputEntry(number);
  return entry.buffer_offset + entry.next;
}

void FileTable::SeekInput(int number, std::uint64_t offset) {
  OpenFileEntry& entry = InputEntry(number);
  // Inside the current chunk just the cursor moves: with buffer_offset 65536 and a full chunk,
  // offset 65600 sets next to 64. The first test keeps the subtraction from wrapping.
  if (offset >= entry.buffer_offset && offset - entry.buffer_offset < entry.filled) {
    entry.next = static_cast<std::size_t>(offset - entry.buffer_offset);
    return;
  }
  // The buffer is dropped after the seek has succeeded. Without clearing data_ended, Refill would
  // refuse to read at the new place.
  Check(entry.file.Seek(offset));
  entry.buffer_offset = offset;
  entry.next = 0;
  entry.filled = 0;
  entry.data_ended = false;
}

// Shows the unread rest of the chunk without taking it, refilling first if none is left. A Ctrl+Z
// is not treated as the end here. The span points into the entry's buffer, so a later refill or
// closing the file makes it stale.
std::span<const unsigned char> FileTable::PeekInput(int number) {
  OpenFileEntry& entry = InputEntry(number);
  if (entry.next == entry.filled && !entry.Refill())
    return {};
  return {entry.buffer.data() + entry.next, entry.filled - entry.next};
}

// Stops at the end of the buffered bytes; a longer skip needs PeekInput in between to refill.
void FileTable::SkipInput(int number, std::size_t count) {
  OpenFileEntry& entry = InputEntry(number);
  entry.next += std::min(count, entry.filled - entry.next);
}

void FileTable::ReadBlock(int number, std::int32_t position, std::uint8_t* block,
                          std::size_t length) {
  OpenFileEntry& entry = Entry(number);
  if (entry.mode != FileMode::kByteAccess)
    throw ServiceError(kBadFileMode);
  if (position < 1)
    throw ServiceError(kBadRecordNumber);
  std::size_t count = 0;
  host::FileStatus status =
      entry.file.ReadAt(static_cast<std::uint64_t>(position) - 1, block, length, count);
  // The unread part is zeroed before the status is checked, so the block is filled even when this
  // throws. Getting 100 bytes of 128 leaves 28 zeros and makes AtEndOfFile true.
  std::fill(block + count, block + length, std::uint8_t{0});
  Check(status);
  entry.ran_past_end = count < length;
}

}  // namespace services
