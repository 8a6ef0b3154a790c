#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>

namespace tools {
namespace {

// open() takes the umask off, as for any new file.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;
// The temporary name is the file's, hidden, with a random ending; the name is cut so that
// the whole stays within a name's 255 bytes.
constexpr std::size_t kNameStemBytes = 200;
constexpr const char* kNameDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kNameDigitCount = 36;
constexpr int kRandomDigits = 8;
constexpr int kNameAttempts = 100;

std::error_code LastError() {
  return {errno, std::generic_category()};
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      // A write that takes nothing and says nothing would repeat for ever.
      if (written == 0)
        errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A device or a pipe: there is no earlier content to keep and no file may take its place.
FileWriteResult WriteInto(const std::filesystem::path& path, std::string_view bytes) {
  FileWriteResult result;
  result.direct = true;
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result.error = LastError();
    return result;
  }
  if (!WriteAll(fd, bytes))
    result.error = LastError();
  if (close(fd) != 0 && !result.error)
    result.error = LastError();
  result.in_place = !result.error;
  return result;
}

// A new file in the directory of `path`, made by this call alone (O_EXCL), or -1 and errno.
int CreateBeside(const std::filesystem::path& path, std::filesystem::path* created) {
  const std::string stem = "." + path.filename().string().substr(0, kNameStemBytes) + ".tmp-";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> digit(0, kNameDigitCount - 1);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < kRandomDigits; ++i)
      name += kNameDigits[digit(random)];
    *created = path.parent_path() / name;
    const int fd = open(created->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// The rename is lasting only once the directory that holds the name is on the disk.
std::error_code SyncDirectory(const std::filesystem::path& directory) {
  const std::filesystem::path name = directory.empty() ? "." : directory;
  const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return LastError();
  std::error_code error;
  // Some file systems cannot sync a directory at all, and say so with EINVAL.
  if (fsync(fd) != 0 && errno != EINVAL)
    error = LastError();
  close(fd);
  return error;
}

}  // namespace

FileWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  FileWriteResult result;
  if (!path.has_filename()) {
    result.error = std::make_error_code(std::errc::is_a_directory);
    return result;
  }
  std::optional<mode_t> earlier_mode;
  struct stat earlier {};
  if (lstat(path.c_str(), &earlier) == 0) {
    // A link is followed only to see whether it leads to a directory or a device.
    struct stat target = earlier;
    const bool leads_somewhere = !S_ISLNK(earlier.st_mode) || stat(path.c_str(), &target) == 0;
    if (leads_somewhere && S_ISDIR(target.st_mode)) {
      result.error = std::make_error_code(std::errc::is_a_directory);
      return result;
    }
    if (leads_somewhere && !S_ISREG(target.st_mode))
      return WriteInto(path, bytes);
    if (S_ISREG(earlier.st_mode)) {
      // A file its owner made read-only is not replaced, as it could not be written.
      if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        result.error = LastError();
        return result;
      }
      earlier_mode = earlier.st_mode & kPermissionBits;
    }
  } else if (errno != ENOENT) {
    result.error = LastError();
    return result;
  }

  std::filesystem::path temporary;
  const int fd = CreateBeside(path, &temporary);
  if (fd < 0) {
    result.error = LastError();
    return result;
  }
  const bool written =
      (!earlier_mode || fchmod(fd, *earlier_mode) == 0) && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!written)
    result.error = LastError();
  if (close(fd) != 0 && !result.error)
    result.error = LastError();
  if (!result.error && rename(temporary.c_str(), path.c_str()) != 0)
    result.error = LastError();
  if (result.error) {
    unlink(temporary.c_str());
    return result;
  }
  result.in_place = true;
  result.error = SyncDirectory(path.parent_path());
  return result;
}

}  // namespace tools
