#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace host {

// Writes all `length` bytes of `data` on `fd`, going on after a short write and again after
// one a signal interrupted. False when a write failed (errno says why) or took nothing
// without an error (errno is 0 then): the rest was not written.
bool WriteAll(int fd, const void* data, std::size_t length);
bool WriteAll(int fd, std::string_view bytes);
// The same from `offset` in the file, which leaves the file's position where it was.
bool WriteAllAt(int fd, const void* data, std::size_t length, off_t offset);

}  // namespace host
