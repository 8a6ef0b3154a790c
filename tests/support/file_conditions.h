#pragma once

// Conditions the tests put files under, for this process: files that may not grow (as on a
// full disk) and a directory that may not be written.
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <system_error>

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

}  // namespace testing_support
