#include "support/shim/file_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace testing_support::file_calls {
namespace {

// Set only while a ScopedFaults lives; a plain pointer, so that it is set before any
// constructor of the process runs.
std::atomic<const Faults*> active_faults{nullptr};
std::atomic<CallCounts*> active_counts{nullptr};

void Count(std::atomic<int> CallCounts::*counter) {
  if (CallCounts* counts = active_counts.load())
    ++(counts->*counter);
}

// Compares whole words: with "no-exclusive-rename,no-hard-links" the first round tests the 19
// characters before the comma and drops 20, and the second tests the rest, as substr with npos
// runs to the end.
bool Listed(std::string_view word) {
  const char* value = std::getenv(kFaultsVariable);
  if (value == nullptr)
    return false;
  std::string_view list(value);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == word)
      return true;
    // The last word has been tested. Going on would add 1 to npos, which wraps to 0, and the loop
    // would drop nothing and never end.
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool NoExclusiveRename() {
  const Faults* faults = active_faults.load();
  return (faults != nullptr && faults->no_exclusive_rename) || Listed(kNoExclusiveRename);
}

bool NoHardLinks() {
  const Faults* faults = active_faults.load();
  return (faults != nullptr && faults->no_hard_links) || Listed(kNoHardLinks);
}

// The library's own function of that name.
template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Device and inode name the file, since fsync is given only a descriptor; the count thus stays
// with a file that is renamed afterwards.
struct SyncCounts {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, int> counts;
};

SyncCounts& Syncs() {
  // Built at its first use, so that an fsync from another file's static constructor finds it
  // ready.
  static SyncCounts syncs;
  return syncs;
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

ScopedFaults::ScopedFaults(Faults faults) : faults_(std::move(faults)) {
  // The member is published, not the parameter, which is gone once the constructor is done.
  active_faults.store(&faults_);
}

ScopedFaults::~ScopedFaults() {
  active_faults.store(nullptr);
}

ScopedCallCount::ScopedCallCount() {
  active_counts.store(&counts_);
}

ScopedCallCount::~ScopedCallCount() {
  active_counts.store(nullptr);
}

int SyncsOf(dev_t device, ino_t inode) {
  SyncCounts& syncs = Syncs();
  const std::lock_guard lock(syncs.mutex);
  const auto it = syncs.counts.find({device, inode});
  return it == syncs.counts.end() ? 0 : it->second;
}

}  // namespace testing_support::file_calls

namespace calls = testing_support::file_calls;

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
  if ((flags & RENAME_NOREPLACE) != 0 && calls::NoExclusiveRename())
    return calls::Fail(EINVAL);
  static auto* next =
      calls::Next<int(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(old_dir, old_path, new_dir, new_path, flags);
}

extern "C" int rename(const char* old_path, const char* new_path) noexcept {
  if (const calls::Faults* faults = calls::active_faults.load()) {
    if (faults->before_rename)
      faults->before_rename(old_path, new_path);
    if (faults->rename_error != 0)
      return calls::Fail(faults->rename_error);
  }
  static auto* next = calls::Next<int(const char*, const char*)>("rename");
  return next(old_path, new_path);
}

extern "C" int link(const char* old_path, const char* new_path) noexcept {
  if (calls::NoHardLinks())
    return calls::Fail(EPERM);
  static auto* next = calls::Next<int(const char*, const char*)>("link");
  return next(old_path, new_path);
}

extern "C" int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path,
                      int flags) noexcept {
  if (calls::NoHardLinks())
    return calls::Fail(EPERM);
  static auto* next = calls::Next<int(int, const char*, int, const char*, int)>("linkat");
  return next(old_dir, old_path, new_dir, new_path, flags);
}

extern "C" int fsync(int fd) {
  struct stat info {};
  // A descriptor that fstat refuses is not counted but still goes on to the library, which reports
  // the error. The count is taken before the call, so a failing fsync of a known file counts too.
  if (fstat(fd, &info) == 0) {
    calls::SyncCounts& syncs = calls::Syncs();
    const std::lock_guard lock(syncs.mutex);
    ++syncs.counts[{info.st_dev, info.st_ino}];
  }
  static auto* next = calls::Next<int(int)>("fsync");
  return next(fd);
}

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  calls::Count(&calls::CallCounts::opens);
  // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out first. An open
  // with O_WRONLY or O_RDWR raises both counters.
  if ((flags & O_ACCMODE) != O_RDONLY)
    calls::Count(&calls::CallCounts::opens_for_writing);
  static auto* next = calls::Next<int(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

extern "C" int stat(const char* path, struct stat* info) noexcept {
  calls::Count(&calls::CallCounts::path_lookups);
  static auto* next = calls::Next<int(const char*, struct stat*)>("stat");
  return next(path, info);
}

extern "C" int lstat(const char* path, struct stat* info) noexcept {
  calls::Count(&calls::CallCounts::path_lookups);
  static auto* next = calls::Next<int(const char*, struct stat*)>("lstat");
  return next(path, info);
}

extern "C" DIR* opendir(const char* path) {
  calls::Count(&calls::CallCounts::directory_reads);
  static auto* next = calls::Next<DIR*(const char*)>("opendir");
  return next(path);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t length, off_t offset) {
  calls::Count(&calls::CallCounts::positioned_reads);
  static auto* next = calls::Next<ssize_t(int, void*, size_t, off_t)>("pread");
  return next(fd, buffer, length, offset);
}
