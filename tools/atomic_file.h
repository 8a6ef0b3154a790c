#pragma once

// Replaces a file as a whole or not at all: the new bytes go into a file of their own beside
// it, which is synced and then renamed over the old one. A full disk, a failing write or a
// stop halfway leaves the old file as it was and no partial file behind.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tools {

struct FileWriteResult {
  std::error_code error;  // why the bytes are not (safely) at the path; empty when they are
  // The new bytes are at the path. Also set, beside an error, when only the sync of the
  // directory after the rename failed: the file is there, but a crash may still undo it.
  bool in_place = false;
  // The path is a device or a pipe, written to directly: a failure may leave part of the
  // bytes there. Otherwise a failure leaves the path as it was.
  bool direct = false;
};

// Writes `bytes` to `path`:
// - a regular file (or none) is replaced by a new one, which keeps the permission bits of the
//   one it replaces (a new file gets 0666 less the umask);
// - a symbolic link is replaced as named, by a regular file; the file it points to stays as
//   it was, so a link to the input is no way to overwrite it;
// - a device or a pipe, or a link to one, is written to directly: it keeps nothing to lose,
//   and no file may take its place;
// - a directory, or a link to one, is refused (EISDIR).
FileWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tools
