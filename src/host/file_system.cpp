/*
 * Opens, reads and writes files by DOS-style names on a file system that tells case apart. Resolve
 * turns a name into a host path one component at a time; where the exact spelling is missing it
 * scans the directory without regard to case and may remember the match with the directory's
 * stamp. Open and Identify go through ResolveAndUse, which resolves and uses the path, and does
 * both again when a remembered match led to nothing. OpenPath hands out a File that owns its
 * descriptor; in a File, -1 stands for no descriptor.
 */
#include "host/file_system.h"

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

namespace host {
namespace {

constexpr mode_t kNewFilePermissions = 0666;  // narrowed by the umask, as any editor's files

// ENOENT alone does not tell a missing file from a missing directory on the way, so it gives
// kNotFound, and a caller that knows more turns that into kPathNotFound.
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
      return FileStatus::kNoSpace;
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
  return c == '\\' || c == '/';
}

// Folds ASCII letters only, whatever the locale: the bytes of a UTF-8 character pass unchanged, so
// accented letters match only in the same case.
char FoldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

// An empty directory stands for the current one, so the name stays relative instead of gaining a
// leading slash.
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
    // Only a directory that is not there makes the path wrong; one that may not be listed can
    // still hold the file, so the caller has to tell the two apart.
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
  // With both "README" and "Readme" present, "README" wins, as 'E' (0x45) sorts before 'e' (0x65).
  found = *std::min_element(matches.begin(), matches.end());
  return Search::kFound;
}

// Asks without taking a lock. A writer's probe conflicts with any lock another holds, a reader's
// only with a write lock. The zeroed struct matters: F_OFD_GETLK demands an l_pid of 0.
FileStatus LockConflict(int fd, bool for_writing) {
  // Advisory locks are all Linux has; a program that holds one means the file is in use.
  struct flock probe {};
  probe.l_type = for_writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  // Length 0 reaches to the end of the file, however far it grows.
  probe.l_len = 0;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0)
    return FileStatus::kOk;  // not lockable: no lock
  // The kernel overwrites l_type: F_UNLCK when the lock could be had, else the type of the lock in
  // the way.
  return probe.l_type == F_UNLCK ? FileStatus::kOk : FileStatus::kLocked;
}

bool IsMissing(FileStatus status) {
  return status == FileStatus::kNotFound || status == FileStatus::kPathNotFound;
}

}  // namespace

File::~File() {
  if (fd_ >= 0)
    close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writable_(other.writable_), identity_(other.identity_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    identity_ = other.identity_;
  }
  return *this;
}

// Makes one successful read and no more, so count may be less than length without the end being
// reached, as with a pipe or terminal. Success with a count of 0 means the end, if length was not
// 0.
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

// Unlike Read, goes on until length is filled or the end comes, and leaves the file's position
// alone. After an error count still tells how many bytes had arrived.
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
    if (got == 0)
      break;
    count += static_cast<std::size_t>(got);
  }
  return FileStatus::kOk;
}

// The system may take only part of the data, so the loop sends on the rest: if 4096 of 10000 bytes
// went out, the next call starts at byte 4096. After an error, what was already written stays
// written.
FileStatus File::Write(const void* data, std::size_t length) {
  if (fd_ < 0)
    return FileStatus::kIoError;
  if (!writable_)
    return FileStatus::kReadOnly;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < length) {
    ssize_t put = write(fd_, bytes + done, length - done);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return StatusFromErrno(errno);
    }
    // A write that takes nothing and reports no error can only mean the device is full.
    if (put == 0)
      return FileStatus::kNoSpace;
    done += static_cast<std::size_t>(put);
  }
  return FileStatus::kOk;
}

// A place beyond the end is accepted; the file grows only when something is written there.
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

// Closing twice is harmless, as the descriptor is given up before close is called. Call this
// rather than rely on the destructor where a late write error matters, since the destructor drops
// the result.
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

// With "docs/letter.txt" on the disk, "\DOCS\Letter.txt" starts at "/", finds no "/DOCS", scans
// "/" and goes on from "/docs", then finds "/docs/letter.txt" the same way. host_path stays empty
// on failure. Success does not mean that the file exists, as a last component without a match is
// kept as written.
FileStatus FileSystem::Resolve(const std::string& dos_name, std::string& host_path,
                               bool* used_lookup) const {
  host_path.clear();
  // A NUL would cut the name short once it is passed on as a C string.
  if (dos_name.empty() || dos_name.find('\0') != std::string::npos)
    return FileStatus::kBadName;

  std::vector<std::string> components;
  std::string current;
  for (char c : dos_name) {
    if (IsSeparator(c)) {
      // Empty components are dropped, so repeated separators count as one.
      if (!current.empty())
        components.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty())
    components.push_back(std::move(current));
  const bool trailing_separator = IsSeparator(dos_name.back());

  std::string path = IsSeparator(dos_name.front()) ? "/" : "";
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& name = components[i];
    const bool last = i + 1 == components.size();
    if (name.size() > NAME_MAX)
      return FileStatus::kBadName;
    // Asked before the disk, which saves the failing lstat and the scan. An exact spelling created
    // since then would have moved the directory's stamp, and the entry would no longer hold.
    if (std::optional<std::string> entry = RememberedEntry(path, name)) {
      if (used_lookup != nullptr)
        *used_lookup = true;
      path = Join(path, *entry);
      continue;
    }
    std::string exact = Join(path, name);
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as an exact match.
    // "." and ".." are never searched for.
    if (lstat(exact.c_str(), &info) == 0 || name == "." || name == "..") {
      path = std::move(exact);
      continue;
    }
    if (errno == ENOTDIR)
      return FileStatus::kPathNotFound;
    if (errno == ENAMETOOLONG || errno == ELOOP)
      return FileStatus::kBadName;
    if (errno != ENOENT) {  // unsearchable: the open will tell
      path = std::move(exact);
      continue;
    }
    // Taken before the search: a change during it moves the stamp on.
    const std::optional<DirectoryStamp> stamp = StampOf(path);
    std::string found;
    switch (FindWithoutCase(path, name, found)) {
      case Search::kFound:
        Remember(path, name, found, stamp);
        path = Join(path, found);
        break;
      case Search::kNoDirectory:
        return FileStatus::kPathNotFound;
      case Search::kNoMatch:
        if (!last)
          return FileStatus::kPathNotFound;
        path = std::move(exact);  // a new file takes the name as written
        break;
      case Search::kUnreadable:
        path = std::move(exact);
        break;
    }
  }
  // The separator is kept so that the system itself refuses a plain file named as a directory.
  if (trailing_separator && (path.empty() || path.back() != '/'))
    path += '/';
  if (path.empty())
    path = ".";
  // PATH_MAX counts the terminating NUL, so a path of just that length is already too long.
  if (path.size() >= PATH_MAX)
    return FileStatus::kBadName;
  host_path = std::move(path);
  return FileStatus::kOk;
}

// Adding, removing or renaming an entry moves the directory's change time; device and inode show
// when another directory has taken the same path.
std::optional<FileSystem::DirectoryStamp> FileSystem::StampOf(const std::string& directory) const {
  struct stat info {};
  if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0)
    return std::nullopt;
  return DirectoryStamp{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino), info.st_ctim};
}

// Costs one stat of the directory for a known name. An entry whose stamp no longer agrees is
// erased, and Resolve then searches as if it had never been there.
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
  // Dropping everything costs only new searches, so no order of use is kept.
  if (lookups_.size() >= kMostLookups)
    lookups_.clear();
  lookups_[{directory, name}] = {entry, *stamp};
}

// `use` may run twice and must bear it; it also gets the status of Resolve and has to check it
// before using the path. `missing` judges its result. The second round passes no flag and is
// final, so there is no endless retry.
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

OpenResult FileSystem::Open(const std::string& dos_name, OpenMode mode) const {
  return ResolveAndUse(
      dos_name,
      [mode](FileStatus resolved, const std::string& path) {
        if (resolved == FileStatus::kOk)
          return OpenPath(path, mode);
        OpenResult failed;
        failed.status = resolved;
        return failed;
      },
      [](const OpenResult& opened) { return IsMissing(opened.status); });
}

OpenResult FileSystem::OpenPath(const std::string& path, OpenMode mode) {
  OpenResult result;

  // O_NONBLOCK only for the open itself, so that a FIFO cannot hang the program there.
  constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int flags = kCommon;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kWriteTruncate:
      flags |= O_WRONLY | O_CREAT;  // emptied once no lock stands against it
      break;
    case OpenMode::kAppend:
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  const bool creates = (flags & O_CREAT) != 0;
  bool writable = mode != OpenMode::kRead;

  int fd = open(path.c_str(), flags, kNewFilePermissions);
  // Saved now, because the second open overwrites errno.
  int error = errno;
  if (fd < 0 && mode == OpenMode::kReadWrite &&
      (error == EACCES || error == EPERM || error == EROFS)) {
    // A file that may only be read is opened for reading.
    fd = open(path.c_str(), kCommon | O_RDONLY);
    if (fd >= 0)
      writable = false;
    // ENOENT here means that the file does not exist and could not be created, as in a directory
    // without write permission. The first error, such as EACCES, says why, so it is kept.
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

  // From here on the File owns the descriptor, and each early return below closes it.
  File file(fd, writable, {});
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result.status = StatusFromErrno(errno);
    return result;
  }
  // Opening a directory for reading succeeds on Linux, so it has to be turned away here.
  if (S_ISDIR(info.st_mode)) {
    result.status = FileStatus::kIsDirectory;
    return result;
  }
  // Left set, O_NONBLOCK would make reads of an empty pipe fail with EAGAIN instead of waiting.
  int status_flags = fcntl(fd, F_GETFL);
  if (status_flags < 0 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    result.status = StatusFromErrno(errno);
    return result;
  }
  // Uses the access really obtained: a kReadWrite open that fell back to reading is stopped only
  // by a write lock. It must come before the truncation, or a file in use would lose its contents.
  if (LockConflict(fd, writable) != FileStatus::kOk) {
    result.status = FileStatus::kLocked;
    return result;
  }
  if (mode == OpenMode::kWriteTruncate && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (ftruncate(fd, 0) != 0) {
      result.status = StatusFromErrno(errno);
      return result;
    }
  }
  file.identity_ = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  // The position is set once, without O_APPEND, so a later Seek can still move where writes go.
  if (mode == OpenMode::kAppend && info.st_size > 0) {
    result.status = file.Seek(static_cast<std::uint64_t>(info.st_size));
    if (result.status != FileStatus::kOk)
      return result;
  }
  result.status = FileStatus::kOk;
  result.file = std::move(file);
  return result;
}

// Follows links, so two names for one file give equal identities. Every failure gives nothing, not
// only a missing file.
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

bool FileSystem::Exists(const std::string& dos_name) const {
  return Identify(dos_name).has_value();
}

std::optional<std::string> FileSystem::CurrentDirectory() const {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr)
      return std::string(buffer.data());
    if (errno != ERANGE)
      return std::nullopt;
    // ERANGE means the path did not fit: 256 bytes become 512, then 1024, until it does.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace host
