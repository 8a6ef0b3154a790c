/*
 * Runs the built program once, to its end, and hands back its exit status and what it wrote. The
 * argument and environment arrays are built before the fork, so the child has only to redirect its
 * streams, change directory and exec. Output goes to files rather than pipes: the parent can wait
 * first and read afterwards, and no full pipe can block the program.
 */
#include "e2e/plain_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/exec_arguments.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

// A child that fails before or at execve exits with this status, so the caller sees 127, not an
// empty status.
constexpr int kExecFailedStatus = 127;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

PlainRun RunWithoutTerminal(std::vector<std::string> args,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& directory, const std::string& output) {
  const std::filesystem::path out_file = directory / "plain-run.out";
  const std::filesystem::path err_file = directory / "plain-run.err";
  const std::string out_path = output.empty() ? out_file.string() : output;
  const std::string err_path = err_file.string();
  const std::string dir_path = directory.string();
  args.insert(args.begin(), SCRIBOMATA_BINARY);
  std::vector<std::string> env = TestEnvironment(environment);
  const std::vector<char*> argv = NullTerminated(args);
  const std::vector<char*> envp = NullTerminated(env);

  const pid_t pid = fork();
  if (pid == 0) {
    // The files are opened before chdir, so relative paths still resolve in the caller's
    // directory.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        chdir(dir_path.c_str()) != 0) {
      _exit(kExecFailedStatus);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(kExecFailedStatus);
  }
  // The status stays empty when fork fails or a signal ends the program.
  PlainRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  // With an `output` of the caller's, `out` stays empty and that file is left in place.
  if (output.empty())
    run.out = ReadWhole(out_file);
  run.err = ReadWhole(err_file);
  std::error_code ignored;
  std::filesystem::remove(out_file, ignored);
  std::filesystem::remove(err_file, ignored);
  return run;
}

}  // namespace testing_support
