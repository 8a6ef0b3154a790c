#pragma once

// Stand-ins for some of the C library's file calls (file_calls.cpp), for the tests of what a
// file system lacks and of what reaches the disk. Linked into a test binary they take the
// library's place for the whole process and are steered from here; preloaded into the real
// program (the shared library file_call_shim) they are steered by its environment.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

namespace testing_support::file_calls {

// The preloaded form reads its faults from this variable: the words below, comma-separated.
inline constexpr const char* kFaultsVariable = "SCRIBOMATA_TEST_FILE_FAULTS";
inline constexpr const char* kNoExclusiveRename = "no-exclusive-rename";
inline constexpr const char* kNoHardLinks = "no-hard-links";

// As some FUSE and network mounts behave.
struct Faults {
  bool no_exclusive_rename = false;  // renameat2 with RENAME_NOREPLACE fails with EINVAL
  bool no_hard_links = false;        // link and linkat fail with EPERM
  int rename_error = 0;              // rename fails with this errno (0: it works)
  // Runs inside rename before it acts: what another program does at that moment.
  std::function<void(const std::string& from, const std::string& to)> before_rename;
};

// The faults of this process while the object lives.
class ScopedFaults {
 public:
  explicit ScopedFaults(Faults faults);
  ~ScopedFaults();
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;

 private:
  Faults faults_;
};

// How many fsync calls the file has had in this process.
int SyncsOf(dev_t device, ino_t inode);

// The calls of this process that look a path up or read a file.
struct CallCounts {
  std::atomic<int> opens{0};
  std::atomic<int> opens_for_writing{0};
  std::atomic<int> path_lookups{0};      // stat and lstat: a path looked up without opening it
  std::atomic<int> directory_reads{0};   // opendir
  std::atomic<int> positioned_reads{0};  // pread
};

// Counts those calls while the object lives (one at a time).
class ScopedCallCount {
 public:
  ScopedCallCount();
  ~ScopedCallCount();
  ScopedCallCount(const ScopedCallCount&) = delete;
  ScopedCallCount& operator=(const ScopedCallCount&) = delete;

  const CallCounts& counts() const { return counts_; }

 private:
  CallCounts counts_;
};

}  // namespace testing_support::file_calls
