#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/seam/file_system.h"

namespace services {

enum class FileMode { kInput, kOutput, kAppend, kByteAccess };

// Which file is open and what it holds as its metadata tell: while the stamp stays, what was
// learned of the file's bytes stays true.
struct FileStamp {
  host::FileIdentity identity;
  host::FileStamp data;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The numbered files 1 to 255 of the program. Failures raise ServiceError with the number
// of the failure table. Every write reaches the operating system at once, and a text file
// open for writing is synced to disk at each line end and when it is closed.
class FileTable {
 public:
  static constexpr int kMaxFileNumber = 255;

  explicit FileTable(host::FileSystem& file_system);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Raises 67 when all numbers are in use.
  int FreeFileNumber() const;
  void OpenFile(const std::string& name, int number, FileMode mode);
  // A byte-access open that never makes the file: a missing one raises 53, as an Input open
  // does, so no Input open and close need go before it to prove that the file is there.
  void OpenExistingFile(const std::string& name, int number);
  // Keeps the file `name` from being replaced: renames it to the first free numbered name
  // beside it, its extension replaced by 001, 002, ... 999 ("PRINTCOL.001"), never
  // replacing a file. A missing file is left as it is. Raises 55 while it is open here, 70
  // while another program holds it locked, 67 when every number is taken, and the failure
  // of the rename (the file stays as it was).
  void KeepEarlierFile(const std::string& name);
  void CloseFile(int number);
  void CloseAllFiles();
  // A line longer than a text may be (32,767 characters) is cut there; the rest begins the
  // next line.
  std::string ReadLine(int number);
  bool AtEndOfFile(int number);
  void WriteText(int number, const std::string& text);
  void WriteLine(int number, const std::string& text);
  std::int32_t FileLength(int number);
  // The first `length` bytes of an Input file (fewer when it is shorter), read at once;
  // where ReadLine stands is left alone.
  std::string ReadStart(int number, std::size_t length);
  // The same from byte `offset` (0-based) on.
  std::string ReadAt(int number, std::uint64_t offset, std::size_t length);
  FileStamp Stamp(int number);

  // Where ReadLine of an Input file stands, in bytes from the file's start.
  std::uint64_t InputPosition(int number);
  // The next ReadLine starts at byte `offset`.
  void SeekInput(int number, std::uint64_t offset);
  // The bytes ReadLine takes next that are read already: at least one unless the data are
  // exhausted, for the next chunk is read when none is left.
  std::span<const unsigned char> PeekInput(int number);
  // ReadLine goes on `count` bytes further, at most as many as PeekInput gave.
  void SkipInput(int number, std::size_t count);
  // Reads `length` bytes from 1-based byte `position`; zero fill past the end.
  void ReadBlock(int number, std::int32_t position, std::uint8_t* block, std::size_t length);

  bool IsOpen(int number) const;
  // The name the file was opened under; raises 52 when it is not open.
  const std::string& FileName(int number) const;

 private:
  struct OpenFileEntry;
  void Open(const std::string& name, int number, FileMode mode, host::OpenMode host_mode);
  OpenFileEntry& Entry(int number) const;
  OpenFileEntry& InputEntry(int number) const;
  // Whether the file is open here and either open, or the use to come, writes.
  bool OpenHereFor(const host::FileIdentity& file, bool writing) const;
  // Raises 55 when the file is open here and either open, or the use to come, writes.
  void CheckNotOpenFor(const std::string& name, bool writing) const;
  void WriteBytes(int number, OpenFileEntry& entry, const std::string& bytes);

  host::FileSystem& file_system_;
  std::array<std::unique_ptr<OpenFileEntry>, kMaxFileNumber + 1> open_;
};

}  // namespace services
