#pragma once

// Placeholder: the host's file access (POSIX), DOS names mapped to host paths.
namespace host {
class FileSystem {};
}  // namespace host
