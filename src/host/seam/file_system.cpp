#include "host/seam/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "host/seam/write_all.h"

namespace host {
namespace {

constexpr mode_t kNewFilePermissions = 0666;  // narrowed by the umask, as any editor's files

FileStatus StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return FileStatus::kNotFound;
    case ENOTDIR:
      return FileStatus::kPathNotFound;
    case EACCES:
    case EPERM:
      return FileStatus::kAccessDenied;
    case EISDIR:
      return FileStatus::kIsDirectory;
    case ETXTBSY:
    case EAGAIN:
      return FileStatus::kLocked;
    case EROFS:
      return FileStatus::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file may not grow: as full a disk as any for what was to be written
      return FileStatus::kNoSpace;
    case EEXIST:
      return FileStatus::kExists;
    case EMFILE:
    case ENFILE:
      return FileStatus::kTooManyFiles;
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EILSEQ:
      return FileStatus::kBadName;
    default:
      return FileStatus::kIoError;
  }
}

bool IsSeparator(char c) {
  return c == kDosSeparator || c == kHostSeparator;
}

char FoldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty())
    return name;
  if (directory.back() == '/')
    return directory + name;
  return directory + "/" + name;
}

// The entry of `directory` that equals `name` without regard to case; the first in byte
// order when several do, so the choice does not depend on the directory's order.
enum class Search { kFound, kNoMatch, kNoDirectory, kUnreadable };
Search FindWithoutCase(const std::string& directory, const std::string& name, std::string& found) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    return (errno == ENOENT || errno == ENOTDIR) ? Search::kNoDirectory : Search::kUnreadable;
  }
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir)) {
    if (SameWithoutCase(entry->d_name, name))
      matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty())
    return Search::kNoMatch;
  found = *std::min_element(matches.begin(), matches.end());
  return Search::kFound;
}

// Advisory locks are all Linux has; a program that holds one means the file is in use.
constexpr struct flock WholeFileLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  return lock;
}

// Whether another open file description holds a lock that writing would conflict with.
FileStatus LockConflict(int fd) {
  struct flock probe = WholeFileLock(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0)
    return FileStatus::kOk;  // not lockable: no lock
  return probe.l_type == F_UNLCK ? FileStatus::kOk : FileStatus::kLocked;
}

// Takes a write lock on the whole file for as long as `fd` is open: kLocked while another
// description (another program, or another copy of this one) holds a lock on it.
FileStatus LockForWriting(int fd) {
  struct flock lock = WholeFileLock(F_WRLCK);
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
    return FileStatus::kOk;
  if (errno == EAGAIN || errno == EACCES)
    return FileStatus::kLocked;
  return FileStatus::kOk;  // a file that takes no locks (a pipe, some network shares)
}

FileStatus RefuseNonFile(const struct stat& info) {
  if (S_ISDIR(info.st_mode))
    return FileStatus::kIsDirectory;
  // A device is no file: /dev/zero never ends, a terminal would take the text as commands.
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return FileStatus::kIsDevice;
  return FileStatus::kOk;
}

// Whether link's failure means this file system makes no hard links here (EPERM also stands
// for a link the kernel's link protection refuses: the other way is as safe for that).
bool MakesNoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

class ClosedAtEnd {
 public:
  explicit ClosedAtEnd(int fd) : fd_(fd) {}
  ~ClosedAtEnd() { close(fd_); }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  int fd_;
};

bool Names(const std::string& path, const struct stat& file) {
  struct stat now {};
  return lstat(path.c_str(), &now) == 0 && now.st_dev == file.st_dev && now.st_ino == file.st_ino;
}

// A file system without the exclusive rename and without hard links: the new name is first
// made as an empty file of this program's own, which no other file can then take, and the
// plain rename replaces only that. It is checked to be still the file just made right before
// the rename; when it is not, the name counts as taken. A failed rename removes it again.
FileStatus RenameOverPlaceholder(const std::string& from, const std::string& to) {
  constexpr mode_t kPlaceholderPermissions = 0600;  // empty, and replaced a moment later
  const int fd =
      open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kPlaceholderPermissions);
  if (fd < 0)
    return StatusFromErrno(errno);
  // Held open until the rename is done, so that its inode cannot pass to another file.
  const ClosedAtEnd held(fd);
  struct stat made {};
  if (fstat(fd, &made) != 0)
    return StatusFromErrno(errno);
  if (!Names(to, made))
    return FileStatus::kExists;
  if (rename(from.c_str(), to.c_str()) == 0)
    return FileStatus::kOk;
  const int error = errno;
  if (Names(to, made))
    unlink(to.c_str());
  return StatusFromErrno(error);
}

bool IsMissing(FileStatus status) {
  return status == FileStatus::kNotFound || status == FileStatus::kPathNotFound;
}

}  // namespace

File::~File() {
  if (fd_ >= 0)
    close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      regular_(other.regular_),
      identity_(other.identity_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    regular_ = other.regular_;
    identity_ = other.identity_;
  }
  return *this;
}

FileStatus File::Read(void* buffer, std::size_t length, std::size_t& count) {
  count = 0;
  if (fd_ < 0)
    return FileStatus::kIoError;
  for (;;) {
    ssize_t got = read(fd_, buffer, length);
    if (got >= 0) {
      count = static_cast<std::size_t>(got);
      return FileStatus::kOk;
    }
    if (errno != EINTR)
      return StatusFromErrno(errno);
  }
}

FileStatus File::ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                        std::size_t& count) {
  count = 0;
  if (fd_ < 0)
    return FileStatus::kIoError;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return FileStatus::kOk;  // beyond any file: nothing there
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (count < length) {
    ssize_t got = pread(fd_, bytes + count, length - count, static_cast<off_t>(offset + count));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return StatusFromErrno(errno);
    }
    count += static_cast<std::size_t>(got);
    if (got == 0 || (regular_ && count < length))
      break;
  }
  return FileStatus::kOk;
}

FileStatus File::Write(const void* data, std::size_t length) {
  if (fd_ < 0)
    return FileStatus::kIoError;
  if (!writable_)
    return FileStatus::kReadOnly;
  if (WriteAll(fd_, data, length))
    return FileStatus::kOk;
  // A write that takes nothing and reports no error can only mean the device is full.
  return errno == 0 ? FileStatus::kNoSpace : StatusFromErrno(errno);
}

FileStatus File::Seek(std::uint64_t offset) {
  if (fd_ < 0)
    return FileStatus::kIoError;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return FileStatus::kIoError;
  }
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return StatusFromErrno(errno);
  return FileStatus::kOk;
}

FileStatus File::Sync() {
  if (fd_ < 0)
    return FileStatus::kIoError;
  if (fsync(fd_) == 0)
    return FileStatus::kOk;
  // Devices and pipes have nothing to sync; they say so with EINVAL or EROFS.
  if (errno == EINVAL || errno == EROFS)
    return FileStatus::kOk;
  return StatusFromErrno(errno);
}

FileStatus File::Size(std::uint64_t& size) const {
  size = 0;
  if (fd_ < 0)
    return FileStatus::kIoError;
  struct stat info {};
  if (fstat(fd_, &info) != 0)
    return StatusFromErrno(errno);
  size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return FileStatus::kOk;
}

FileStatus File::Stamp(FileStamp& stamp) const {
  stamp = FileStamp{};
  if (fd_ < 0)
    return FileStatus::kIoError;
  struct stat info {};
  if (fstat(fd_, &info) != 0)
    return StatusFromErrno(errno);
  stamp.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  stamp.modified_seconds = info.st_mtim.tv_sec;
  stamp.modified_nanoseconds = info.st_mtim.tv_nsec;
  return FileStatus::kOk;
}

FileStatus File::Close() {
  if (fd_ < 0)
    return FileStatus::kOk;
  int fd = std::exchange(fd_, -1);
  // Linux frees the descriptor even when close reports EINTR, so it is never retried.
  if (close(fd) == 0 || errno == EINTR)
    return FileStatus::kOk;
  return StatusFromErrno(errno);
}

FileStatus FileSystem::ToHostPath(const std::string& dos_name, std::string& host_path) const {
  return Resolve(dos_name, host_path, nullptr);
}

FileStatus FileSystem::Resolve(const std::string& dos_name, std::string& host_path,
                               bool* used_lookup) const {
  host_path.clear();
  if (dos_name.empty() || dos_name.find('\0') != std::string::npos)
    return FileStatus::kBadName;

  const std::size_t anchored = AnchoredLength(dos_name);
  std::vector<Component> components;
  for (char c : std::string_view(dos_name).substr(anchored)) {
    if (IsSeparator(c)) {
      if (!components.empty())
        components.back().separators += c;
    } else {
      if (components.empty() || !components.back().separators.empty())
        components.emplace_back();
      components.back().name += c;
    }
  }
  const bool trailing_separator = IsSeparator(dos_name.back());

  std::string start;
  if (anchored > 0) {
    start = anchor_;
  } else if (IsSeparator(dos_name.front())) {
    start = "/";
  }
  std::string path;
  const FileStatus status = Walk(components, 0, start, path, used_lookup);
  if (status != FileStatus::kOk)
    return status;
  if (trailing_separator && (path.empty() || path.back() != '/'))
    path += '/';
  if (path.empty())
    path = ".";
  if (path.size() >= PATH_MAX)
    return FileStatus::kBadName;
  host_path = std::move(path);
  return FileStatus::kOk;
}

FileStatus FileSystem::Walk(const std::vector<Component>& components, std::size_t first,
                            const std::string& path, std::string& host_path,
                            bool* used_lookup) const {
  if (first == components.size()) {
    host_path = path;
    return FileStatus::kOk;
  }
  std::string name = components[first].name;
  if (name.size() > NAME_MAX)
    return FileStatus::kBadName;
  std::string entry;
  FileStatus status = FindEntry(path, name, first + 1 == components.size(), entry, used_lookup);
  if (status == FileStatus::kOk)
    status = Walk(components, first + 1, Join(path, entry), host_path, used_lookup);
  if (status != FileStatus::kPathNotFound)
    return status;

  // Only where the names split at backslashes lead nowhere: the upper-cased program path
  // shows a directory "a\b" as two names, and its clips must still be found. Such a name
  // must exist; no new file is given a backslash.
  for (std::size_t last = first; last + 1 < components.size(); ++last) {
    const std::string& separators = components[last].separators;
    if (separators.find('/') != std::string::npos)
      break;  // a host name cannot hold a slash
    name += separators + components[last + 1].name;
    if (name.size() > NAME_MAX)
      break;
    struct stat info {};
    if (FindEntry(path, name, false, entry, used_lookup) != FileStatus::kOk ||
        lstat(Join(path, entry).c_str(), &info) != 0) {
      continue;
    }
    const FileStatus joined = Walk(components, last + 2, Join(path, entry), host_path, used_lookup);
    if (joined != FileStatus::kPathNotFound)
      return joined;
  }
  return FileStatus::kPathNotFound;
}

FileStatus FileSystem::FindEntry(const std::string& directory, const std::string& name, bool last,
                                 std::string& entry, bool* used_lookup) const {
  if (std::optional<std::string> remembered = RememberedEntry(directory, name)) {
    if (used_lookup != nullptr)
      *used_lookup = true;
    entry = std::move(*remembered);
    return FileStatus::kOk;
  }
  entry = name;
  const std::string exact = Join(directory, name);
  struct stat info {};
  if (lstat(exact.c_str(), &info) == 0 || name == "." || name == "..")
    return FileStatus::kOk;
  if (errno == ENOTDIR)
    return FileStatus::kPathNotFound;
  if (errno == ENAMETOOLONG || errno == ELOOP)
    return FileStatus::kBadName;
  if (errno != ENOENT)
    return FileStatus::kOk;  // unsearchable: the open will tell
  // Taken before the search: a change during it moves the stamp on.
  const std::optional<DirectoryStamp> stamp = StampOf(directory);
  std::string found;
  switch (FindWithoutCase(directory, name, found)) {
    case Search::kFound:
      Remember(directory, name, found, stamp);
      entry = std::move(found);
      return FileStatus::kOk;
    case Search::kNoDirectory:
      return FileStatus::kPathNotFound;
    case Search::kNoMatch:
      // A new file takes the name as written.
      return last ? FileStatus::kOk : FileStatus::kPathNotFound;
    case Search::kUnreadable:
      return FileStatus::kOk;
  }
  return FileStatus::kOk;
}

std::optional<FileSystem::DirectoryStamp> FileSystem::StampOf(const std::string& directory) const {
  struct stat info {};
  if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0)
    return std::nullopt;
  return DirectoryStamp{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino), info.st_ctim};
}

std::optional<std::string> FileSystem::RememberedEntry(const std::string& directory,
                                                       const std::string& name) const {
  const auto it = lookups_.find({directory, name});
  if (it == lookups_.end())
    return std::nullopt;
  const std::optional<DirectoryStamp> now = StampOf(directory);
  const DirectoryStamp& then = it->second.stamp;
  if (!now || now->device != then.device || now->inode != then.inode ||
      now->changed.tv_sec != then.changed.tv_sec || now->changed.tv_nsec != then.changed.tv_nsec) {
    lookups_.erase(it);
    return std::nullopt;
  }
  return it->second.entry;
}

void FileSystem::Remember(const std::string& directory, const std::string& name,
                          const std::string& entry,
                          const std::optional<DirectoryStamp>& stamp) const {
  constexpr std::size_t kMostLookups = 64;  // a handful of directories are ever looked up
  timespec now{};
  // A directory changed within its clock's tick may change again without a new stamp.
  if (!stamp || clock_gettime(CLOCK_REALTIME, &now) != 0 ||
      stamp->changed.tv_sec + settle_seconds_ > now.tv_sec) {
    return;
  }
  if (lookups_.size() >= kMostLookups)
    lookups_.clear();
  lookups_[{directory, name}] = {entry, *stamp};
}

template <typename Use, typename Missing>
auto FileSystem::ResolveAndUse(const std::string& dos_name, Use use, Missing missing) const {
  std::string path;
  bool used_lookup = false;
  auto result = use(Resolve(dos_name, path, &used_lookup), path);
  // A directory whose change time did not move (some network file systems) may still have
  // changed: what is missing is looked for afresh before it counts as missing.
  if (used_lookup && missing(result)) {
    lookups_.clear();
    result = use(Resolve(dos_name, path, nullptr), path);
  }
  return result;
}

OpenResult FileSystem::Open(const std::string& dos_name, OpenMode mode,
                            const Refusal& refused) const {
  // Tried first without creating anything: a name not there as written may still stand for
  // a file whose name differs in case.
  if (const std::optional<std::string> written = WrittenPath(dos_name)) {
    OpenResult opened = OpenPath(*written, mode, refused, false);
    if (!IsMissing(opened.status))
      return opened;
  }
  return ResolveAndUse(
      dos_name,
      [mode, &refused](FileStatus resolved, const std::string& path) {
        if (resolved == FileStatus::kOk)
          return OpenPath(path, mode, refused, true);
        OpenResult failed;
        failed.status = resolved;
        return failed;
      },
      [](const OpenResult& opened) { return IsMissing(opened.status); });
}

std::optional<std::string> FileSystem::WrittenPath(const std::string& dos_name) const {
  if (dos_name.empty() || dos_name.find('\0') != std::string::npos)
    return std::nullopt;
  const std::size_t anchored = AnchoredLength(dos_name);
  std::string path = anchored > 0 ? anchor_ : std::string();
  for (char c : std::string_view(dos_name).substr(anchored))
    path += IsSeparator(c) ? kHostSeparator : c;
  if (path.size() >= PATH_MAX)
    return std::nullopt;
  return path;
}

OpenResult FileSystem::OpenPath(const std::string& path, OpenMode mode, const Refusal& refused,
                                bool create) {
  OpenResult result;

  // O_NONBLOCK only for the open itself, so that a FIFO cannot hang the program there.
  constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int creating = create ? O_CREAT : 0;
  int flags = kCommon;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kWriteTruncate:
      flags |= O_WRONLY | creating;  // emptied once it is locked
      break;
    case OpenMode::kAppend:
    case OpenMode::kReadWrite:
      flags |= O_RDWR | creating;
      break;
    case OpenMode::kReadCreate:
      flags |= O_RDONLY | creating;
      break;
    case OpenMode::kReadExisting:
      flags |= O_RDONLY;
      break;
  }
  const bool creates = (flags & O_CREAT) != 0;
  bool writable =
      mode == OpenMode::kWriteTruncate || mode == OpenMode::kAppend || mode == OpenMode::kReadWrite;

  int fd = open(path.c_str(), flags, kNewFilePermissions);
  int error = errno;
  if (fd < 0 && mode == OpenMode::kReadWrite &&
      (error == EACCES || error == EPERM || error == EROFS)) {
    // A file that may only be read is opened for reading.
    fd = open(path.c_str(), kCommon | O_RDONLY);
    if (fd >= 0)
      writable = false;
    if (fd < 0 && errno != ENOENT)
      error = errno;
  }
  if (fd < 0) {
    result.status = StatusFromErrno(error);
    // With O_CREAT a missing entry can only be a directory on the way.
    if (creates && result.status == FileStatus::kNotFound)
      result.status = FileStatus::kPathNotFound;
    return result;
  }

  File file(fd, writable, {});
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result.status = StatusFromErrno(errno);
    return result;
  }
  result.status = RefuseNonFile(info);
  if (result.status != FileStatus::kOk)
    return result;
  file.identity_ = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  if (refused && refused(file.identity_)) {
    result.status = FileStatus::kRefused;
    return result;
  }
  // O_NONBLOCK does nothing to a regular file; a FIFO's reads must block from now on.
  file.regular_ = S_ISREG(info.st_mode);
  if (!file.regular_ && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    result.status = StatusFromErrno(errno);
    return result;
  }
  // Taken before the file is emptied: a refused writer must not have erased anything.
  if (mode == OpenMode::kWriteTruncate || mode == OpenMode::kAppend) {
    result.status = LockForWriting(fd);
    // The end may have moved while the last writer held the lock.
    if (result.status == FileStatus::kOk && fstat(fd, &info) != 0)
      result.status = StatusFromErrno(errno);
  } else if (writable || mode == OpenMode::kReadCreate || mode == OpenMode::kReadExisting) {
    result.status = LockConflict(fd);
  }
  if (result.status != FileStatus::kOk)
    return result;
  if (mode == OpenMode::kWriteTruncate && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (ftruncate(fd, 0) != 0) {
      result.status = StatusFromErrno(errno);
      return result;
    }
  }
  if (mode == OpenMode::kAppend && info.st_size > 0) {
    result.status = file.Seek(static_cast<std::uint64_t>(info.st_size));
    if (result.status != FileStatus::kOk)
      return result;
  }
  result.status = FileStatus::kOk;
  result.file = std::move(file);
  return result;
}

FileStatus FileSystem::RenameWithoutReplacing(const std::string& from,
                                              const std::string& to) const {
  std::string to_path;
  const FileStatus resolved = Resolve(to, to_path, nullptr);
  if (resolved != FileStatus::kOk)
    return resolved;
  return ResolveAndUse(
      from,
      [&to_path](FileStatus status, const std::string& from_path) {
        return status == FileStatus::kOk ? RenamePath(from_path, to_path) : status;
      },
      IsMissing);
}

FileStatus FileSystem::RenamePath(const std::string& from, const std::string& to) {
  // The file is held locked across the rename, so that no other copy begins writing it in
  // between; one that may only be read is checked for locks instead.
  constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool writable = true;
  int fd = open(from.c_str(), kCommon | O_RDWR);
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
    writable = false;
    fd = open(from.c_str(), kCommon | O_RDONLY);
  }
  if (fd < 0)
    return StatusFromErrno(errno);
  const File held(fd, writable, {});
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return StatusFromErrno(errno);
  FileStatus status = RefuseNonFile(info);
  if (status == FileStatus::kOk)
    status = writable ? LockForWriting(fd) : LockConflict(fd);
  if (status != FileStatus::kOk)
    return status;

  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return FileStatus::kOk;
  if (errno != EINVAL && errno != ENOSYS)
    return StatusFromErrno(errno);
  // A file system without the exclusive rename: a second name, which link never lets
  // replace a file, and then the first name goes.
  if (link(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    return MakesNoHardLinks(error) ? RenameOverPlaceholder(from, to) : StatusFromErrno(error);
  }
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    return StatusFromErrno(error);
  }
  return FileStatus::kOk;
}

std::optional<FileIdentity> FileSystem::Identify(const std::string& dos_name) const {
  return ResolveAndUse(
      dos_name,
      [](FileStatus resolved, const std::string& path) -> std::optional<FileIdentity> {
        struct stat info {};
        if (resolved != FileStatus::kOk || stat(path.c_str(), &info) != 0)
          return std::nullopt;
        return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                            static_cast<std::uint64_t>(info.st_ino)};
      },
      [](const std::optional<FileIdentity>& identity) { return !identity.has_value(); });
}

void FileSystem::AnchorDirectory(const std::string& directory) {
  anchor_ = directory;
  if (!anchor_.empty() && anchor_.back() != kHostSeparator)
    anchor_ += kHostSeparator;
}

std::size_t FileSystem::AnchoredLength(const std::string& dos_name) const {
  if (anchor_.empty() || dos_name.size() < anchor_.size())
    return 0;
  for (std::size_t i = 0; i < anchor_.size(); ++i) {
    const bool same = IsSeparator(anchor_[i]) ? IsSeparator(dos_name[i])
                                              : FoldCase(anchor_[i]) == FoldCase(dos_name[i]);
    if (!same)
      return 0;
  }
  return anchor_.size();
}

std::optional<std::string> FileSystem::CurrentDirectory() const {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr)
      return std::string(buffer.data());
    if (errno != ERANGE)
      return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace host
