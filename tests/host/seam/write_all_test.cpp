/*
 * Drives WriteAll and WriteAllAt against real pipes and an in-memory file, checking that all bytes
 * arrive, that a write at an offset keeps the file position, and that errno tells the reason for a
 * failure.
 */
#include "host/seam/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

std::string FileText(int fd) {
  std::string text(4096, '\0');
  const ssize_t n = pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// More than a pipe holds: the writes come back short and the rest follows.
TEST(WriteAllTest, GoesOnAfterShortWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string bytes(1 << 20, '\0');
  // 251 does not divide the 4096 bytes of a read, so a lost or repeated block shifts the pattern
  // and shows.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i % 251);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(host::WriteAll(fds[1], bytes));
  // The reader's loop ends only when read returns 0 or fails, so the writing end must close before
  // the join.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got, bytes);
}

TEST(WriteAllTest, AtAnOffsetLeavesThePositionAlone) {
  const int fd = memfd_create("write_all_test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(host::WriteAll(fd, "abc"));
  ASSERT_TRUE(host::WriteAllAt(fd, "XY", 2, 1));
  // The position is still 3 after XY went to 1 and 2, so d lands behind them.
  ASSERT_TRUE(host::WriteAll(fd, "d"));
  EXPECT_EQ(FileText(fd), "aXYd");
  close(fd);
}

TEST(WriteAllTest, AFailedWriteSaysWhyInErrno) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(host::WriteAll(fds[0], "x"));  // the reading end
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(host::WriteAllAt(fds[1], "x", 1, 0));  // a pipe has no offsets
  EXPECT_EQ(errno, ESPIPE);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
