#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// The program names files the DOS way; the host's own paths use the other separator.
constexpr char kDosSeparator = '\\';
constexpr char kHostSeparator = '/';

// What a file call came to. Failures are values here; the services turn them into the
// program's failure numbers.
enum class FileStatus {
  kOk,
  kNotFound,        // the file does not exist
  kPathNotFound,    // a directory on the way does not exist (or is not a directory)
  kAccessDenied,    // the permissions forbid it
  kIsDirectory,     // the name is a directory
  kIsDevice,        // the name is a character or block device
  kExists,          // a new name is taken already
  kReadOnly,        // the file may only be read
  kLocked,          // another process holds a lock, or the file is busy (ETXTBSY)
  kWriteProtected,  // the medium is read-only (EROFS)
  kNoSpace,         // the disk is full, or the file may not grow (ENOSPC, EDQUOT, EFBIG)
  kTooManyFiles,    // no descriptor left (EMFILE, ENFILE)
  kIoError,         // the device failed (EIO and anything unexpected)
  kBadName,         // the name cannot be a host path (NUL, too long, loops)
  kRefused,         // the caller's check refused the file (it is open there already)
};

// The two writing modes hold a write lock on the whole file for as long as it is open (an
// open file description lock, which conflicts with every other description of the file, in
// this process too), so that two writers never mix their bytes; a file another program
// holds locked is refused for them and for kReadWrite, kReadCreate and kReadExisting.
// Readers take no lock.
enum class OpenMode {
  kRead,           // read only; the file must exist
  kWriteTruncate,  // write only; created or emptied, locked
  kAppend,         // read and write, created when missing, positioned at the end, locked
  kReadWrite,      // read and write, created when missing; read only when it may only be read
  kReadCreate,     // read only, created (empty) when missing
  kReadExisting,   // as kReadCreate, but the file must exist
};

// Names one file on the host whatever path leads to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a file holds as far as its metadata tell: a file whose stamp is unchanged still holds
// what it held (short of a write that also set the time back).
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// An open host file; closes itself. Writes go to the operating system at once, whole.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  const FileIdentity& identity() const { return identity_; }

  // Reads up to `length` bytes at the current position; `count` gets how many came (0 at the
  // end).
  FileStatus Read(void* buffer, std::size_t length, std::size_t& count);
  // Reads up to `length` bytes at `offset`, leaving the position alone.
  FileStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& count);
  // Writes all of `data` at the current position, looping over short writes.
  FileStatus Write(const void* data, std::size_t length);
  // Moves the position of the next Write.
  FileStatus Seek(std::uint64_t offset);
  FileStatus Sync();
  FileStatus Size(std::uint64_t& size) const;
  // The size and the time of the last change of the data, in one look.
  FileStatus Stamp(FileStamp& stamp) const;
  // Closes at once and reports what the close itself found; the handle is empty after.
  FileStatus Close();

 private:
  friend class FileSystem;
  File(int fd, bool writable, FileIdentity identity)
      : fd_(fd), writable_(writable), identity_(identity) {}

  int fd_ = -1;
  bool writable_ = false;
  // A regular file's short read is its end: no second read is needed to learn it.
  bool regular_ = false;
  FileIdentity identity_{};
};

struct OpenResult {
  FileStatus status = FileStatus::kIoError;
  File file;
};

// The host's files under DOS names: "\" (or "/") separates directories, a name component
// that does not exist exactly is found without regard to case in its directory, new files
// take the name as written, and a name without a leading separator is relative to the
// current directory. A host name may hold a backslash itself: where the names split at
// backslashes lead nowhere, the pieces joined by their backslashes are looked for as one
// name. Directories and devices are never opened as files.
class FileSystem {
 public:
  FileSystem() = default;
  // `settle_seconds`: how long a directory must have been left alone before what a search
  // of it found is kept (its change time may not move within one clock tick).
  explicit FileSystem(int settle_seconds) : settle_seconds_(settle_seconds) {}

  // The host path the DOS name stands for, or the status that stops it (kPathNotFound when
  // a directory on the way is missing, kBadName for names a host path cannot hold). The last
  // component need not exist: then it is taken as written.
  FileStatus ToHostPath(const std::string& dos_name, std::string& host_path) const;

  // Whether the caller refuses a file it is about to open (one it has open already), asked
  // once the file is open and before it is locked or emptied.
  using Refusal = std::function<bool(const FileIdentity&)>;

  // A name whose components all exist as written is opened without a look at its
  // directories: the open is the lookup. Otherwise it is resolved once, as ToHostPath.
  // `refused` turns a file away with kRefused, unchanged.
  OpenResult Open(const std::string& dos_name, OpenMode mode, const Refusal& refused = {}) const;

  // Which file the name stands for, if it exists.
  std::optional<FileIdentity> Identify(const std::string& dos_name) const;

  // Gives the file `from` the name `to`, never replacing a file: kExists when `to` names
  // one already, even one made a moment before. Refused like a writing open while another
  // program holds a lock on the file, and for directories and devices. Where the file
  // system has neither an exclusive rename nor hard links, `to` is first made as an empty
  // file that the rename then replaces (removed again when the rename fails).
  FileStatus RenameWithoutReplacing(const std::string& from, const std::string& to) const;

  // The host's current directory ("/home/ann/novel"); empty when it cannot be found.
  std::optional<std::string> CurrentDirectory() const;

  // From now on a DOS name that begins with `directory` (a host path) in DOS form, without
  // regard to case, names what follows in that very directory, by the rules above: the
  // program names its own directory upper-cased, and a directory beside it whose name
  // differs only in case must not stand in for it.
  void AnchorDirectory(const std::string& directory);

 private:
  // A directory as it stood when it was searched: any entry made, removed or renamed in it
  // since changes its change time.
  struct DirectoryStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    timespec changed{};
  };
  // What a search of a directory (the host path) found for a name (as the DOS name has it).
  struct Lookup {
    std::string entry;
    DirectoryStamp stamp;
  };
  using LookupKey = std::pair<std::string, std::string>;

  // A name of a DOS path and the separators that follow it.
  struct Component {
    std::string name;
    std::string separators;
  };

  // As ToHostPath; `used_lookup` (when given) learns whether a remembered search was used.
  FileStatus Resolve(const std::string& dos_name, std::string& host_path, bool* used_lookup) const;
  // Resolves components[first...] below `path` into `host_path`.
  FileStatus Walk(const std::vector<Component>& components, std::size_t first,
                  const std::string& path, std::string& host_path, bool* used_lookup) const;
  // The entry of `directory` that `name` stands for. A missing last name (`last`) is a new
  // file, taken as written.
  FileStatus FindEntry(const std::string& directory, const std::string& name, bool last,
                       std::string& entry, bool* used_lookup) const;
  // Resolves `dos_name` and hands what that came to, with the host path, to `use`. When
  // `missing` says nothing was there and a remembered search led there, the searches are
  // forgotten and made again, once.
  template <typename Use, typename Missing>
  auto ResolveAndUse(const std::string& dos_name, Use use, Missing missing) const;
  std::optional<std::string> RememberedEntry(const std::string& directory,
                                             const std::string& name) const;
  void Remember(const std::string& directory, const std::string& name, const std::string& entry,
                const std::optional<DirectoryStamp>& stamp) const;
  std::optional<DirectoryStamp> StampOf(const std::string& directory) const;
  // The host path of `dos_name` when each of its components is taken as written (the
  // anchored directory standing for its DOS form); empty for a name no path can hold.
  std::optional<std::string> WrittenPath(const std::string& dos_name) const;
  // Opens `path`; without `create` a missing file is not made, whatever the mode.
  static OpenResult OpenPath(const std::string& path, OpenMode mode, const Refusal& refused,
                             bool create);
  static FileStatus RenamePath(const std::string& from, const std::string& to);

  // How much of `dos_name` the anchored directory stands for (0: none of it).
  std::size_t AnchoredLength(const std::string& dos_name) const;

  int settle_seconds_ = 1;
  std::string anchor_;  // the anchored directory, ending in a separator; empty: none
  // The program's own directory is looked up on every cue: remembered searches spare it
  // reading each directory on the way every time.
  mutable std::map<LookupKey, Lookup> lookups_;
};

}  // namespace host
