#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct PlainRun {
  std::optional<int> status;  // nothing when it did not end by exit()
  std::string out;
  std::string err;
};

// The real program with `args` in `directory`, without a terminal: standard input is
// /dev/null, standard output goes to `output` (a file in the directory when empty) and
// standard error to a file; the environment is the tests' clean one with `environment` on
// top. Waits for its end.
PlainRun RunWithoutTerminal(std::vector<std::string> args,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& directory, const std::string& output = {});

}  // namespace testing_support
