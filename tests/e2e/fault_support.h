#pragma once

// What the tests of the program under adverse conditions share: its screens, the files it
// leaves, and another user to run it as.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/expected_screen.h"
#include "host/seam/display.h"
#include "support/audio_analysis.h"
#include "support/pty_session.h"

namespace testing_support {

inline constexpr const char* kColourLine = "COLOR 12\r\n";
inline constexpr const char* kColourPrompt = "Color 12. Write a text to continue.";
inline constexpr int kFirstTypedRow = 4;
using host::kLastPrintRow;

inline ExpectedScreen ColourMenu() {
  return ExpectedScreen().Row(1, kTitle).Row(2, kMenuStatus);
}

inline std::string ReadWhole(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path.string());
  return {bytes.begin(), bytes.end()};
}

// The names in a directory, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keys as the transcript records them: Enter as CR LF.
inline std::string AsTranscript(std::string_view keys) {
  std::string text;
  for (const char key : keys) {
    if (key == '\r') {
      text += "\r\n";
    } else {
      text.push_back(key);
    }
  }
  return text;
}

// Root may read and write anything, so the cases that need a file out of reach run the
// program as nobody; a test that already runs as another user runs it as itself.
inline void RunAsUnprivilegedUser(PtyOptions* options) {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  if (geteuid() == 0) {
    options->user = kNobody;
    options->group = kNoGroup;
  }
}

// Lets every user through `directory` (a private temporary directory keeps them out).
inline void OpenToEveryone(const std::filesystem::path& directory) {
  using std::filesystem::perms;
  std::filesystem::permissions(
      directory, perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
      std::filesystem::perm_options::add);
}

}  // namespace testing_support
