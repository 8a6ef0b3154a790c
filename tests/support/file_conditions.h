#pragma once

// Conditions the tests put files under, for this process: files that may not grow (as on a
// full disk), a directory that may not be written and a small file system that can be filled.
#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

// No file may grow beyond `bytes` while the object lives: a write beyond fails with EFBIG,
// which the file system reports as a full disk. SIGXFSZ, which would end the process, is
// ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    saved_action_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_limit_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    std::signal(SIGXFSZ, saved_action_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  rlimit saved_limit_{};
  void (*saved_action_)(int) = SIG_DFL;
  bool active_ = false;
};

// `directory` may be read and searched but not written by anyone while the object lives.
// Root, whom permissions do not stop, does its file work in this thread as an unprivileged
// user meanwhile (the file system user id; the files keep their owner).
class UnwritableDirectory {
 public:
  explicit UnwritableDirectory(std::filesystem::path directory) : directory_(std::move(directory)) {
    namespace fs = std::filesystem;
    std::error_code error;
    saved_ = fs::status(directory_, error).permissions();
    fs::permissions(directory_,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    error);
    if (geteuid() == 0) {
      setfsgid(kNoGroup);
      setfsuid(kNobody);
    }
  }
  ~UnwritableDirectory() {
    if (geteuid() == 0) {
      setfsuid(0);
      setfsgid(0);
    }
    std::error_code ignored;
    std::filesystem::permissions(directory_, saved_, ignored);
  }
  UnwritableDirectory(const UnwritableDirectory&) = delete;
  UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  static constexpr gid_t kNoGroup = 65534;
  std::filesystem::path directory_;
  std::filesystem::perms saved_ = std::filesystem::perms::owner_all;
};

// A file system of `bytes` (a tmpfs) mounted on the directory `mount_point` while the object
// lives, which Fill then fills to the last byte: a real full disk. Mounting needs root; the
// mount is made in a mount namespace of this process's own, so that it goes with the process
// if a test dies (in a chroot, whose root is no mount point, the namespace cannot be made
// private, and the mount is seen outside until it is undone).
class SmallFileSystem {
 public:
  SmallFileSystem(std::filesystem::path mount_point, std::uint64_t bytes)
      : mount_point_(std::move(mount_point)) {
    if (geteuid() != 0) {
      why_not_ = "mounting a file system needs root";
      return;
    }
    if (unshare(CLONE_NEWNS) != 0) {
      why_not_ = "no mount namespace: " + std::error_code(errno, std::generic_category()).message();
      return;
    }
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ =
        mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_)
      why_not_ = "no tmpfs: " + std::error_code(errno, std::generic_category()).message();
  }
  ~SmallFileSystem() {
    if (mounted_)
      umount2(mount_point_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

  // Writes `name` on the file system until no byte more fits; false when it fills otherwise.
  bool Fill(const std::string& name) const {
    constexpr std::size_t kBlock = 4096;
    const int fd = open((mount_point_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
      return false;
    const std::vector<char> block(kBlock, 'x');
    // Block by block, then byte by byte into what is left of the last page.
    for (std::size_t size = kBlock; size > 0;) {
      if (write(fd, block.data(), size) < 0)
        size = size > 1 ? 1 : 0;
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }

 private:
  std::filesystem::path mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace testing_support
