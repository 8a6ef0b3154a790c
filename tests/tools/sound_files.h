#pragma once

// Sound files of the formats libsndfile reads, for the clip tool's tests: made at test time
// from WAV files the tests build, by sndfile-convert (Debian's sndfile-programs), which takes
// the format from OUT's extension and the encoding from an option.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/exec_arguments.h"

namespace testing_support {

inline constexpr const char* kNoSndfileConvert =
    "sndfile-convert failed or is missing (scripts/install-deps test installs sndfile-programs)";

// sndfile-convert [OPTIONS...] IN OUT; true when it succeeded. What it says goes nowhere.
inline bool SndfileConvert(const std::vector<std::string>& options, const std::string& in,
                           const std::string& out) {
  std::vector<std::string> args = {"sndfile-convert"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(in);
  args.push_back(out);
  std::vector<char*> argv = NullTerminated(args);
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
