#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tools {

// Writes `bytes` to `path` through a temporary file renamed into place, so that a build
// stopped halfway never leaves a half-written output that looks up to date.
inline bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
      return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace tools
