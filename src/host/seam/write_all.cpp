/*
 * Repeats a write until the whole length is out, with PutAll keeping the count and a small lambda
 * choosing write or pwrite. A length of 0 succeeds without a system call.
 */
#include "host/seam/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

// `put(from, count, done)` writes up to `count` bytes from `from`, `done` bytes in.
template <typename Put>
bool PutAll(const void* data, std::size_t length, Put put) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = put(bytes + done, length - done, done);
    // Nothing was written, so the same bytes are offered again with `done` unchanged.
    if (n < 0 && errno == EINTR)
      continue;
    // A call that returns 0 does not set errno, and an older value would pass for the reason.
    if (n == 0)
      errno = 0;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t length) {
  return PutAll(data, length, [fd](const char* from, std::size_t count, std::size_t) {
    return write(fd, from, count);
  });
}

bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

bool WriteAllAt(int fd, const void* data, std::size_t length, off_t offset) {
  return PutAll(data, length, [fd, offset](const char* from, std::size_t count, std::size_t done) {
    // pwrite does not advance the file position, so the offset moves here: from offset 100 with 30
    // bytes done, the next write goes to 130.
    return pwrite(fd, from, count, offset + static_cast<off_t>(done));
  });
}

}  // namespace host
