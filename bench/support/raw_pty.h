#pragma once

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench_support {

using SteadyClock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// A program in a pseudo-terminal with nothing between the benchmark and the terminal's
// master side: no terminal emulation, so that the time of an output byte is the time it
// became readable. For timing echoes; what the screen shows is PtySession's business.
class RawPty {
 public:
  RawPty() = default;
  ~RawPty();
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  // argv[0] is the program's path. The environment is exactly `environment`.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& working_directory, int rows = 25, int columns = 80);
  // The CPUs the program may run on, from its start; by default those of the benchmark.
  void RunOn(const cpu_set_t& cpus) { cpus_ = cpus; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  void Write(std::string_view bytes);
  // Writes as much of `bytes` as the terminal takes until it has taken nothing for
  // `patience`, reading the output meanwhile; how many bytes it took.
  std::size_t Offer(std::string_view bytes, Millis patience);
  // Waits up to `timeout` for output; the moment it became readable, after reading all
  // that is there. Empty on time-out.
  std::optional<SteadyClock::time_point> WaitOutput(Millis timeout);
  // Reads until nothing has come for `quiet` (or `limit` has passed); the bytes read.
  std::size_t ReadUntilQuiet(Millis quiet, Millis limit);
  // Reads until the output so far contains `text`; false after `timeout`.
  bool WaitForText(std::string_view text, Millis timeout);

  // Everything read so far.
  const std::string& output() const { return output_; }
  // Waits for the end; its exit status, or empty when it still runs after `timeout` or was
  // killed.
  std::optional<int> WaitExit(Millis timeout);

 private:
  std::size_t ReadAvailable();

  pid_t pid_ = -1;
  int master_fd_ = -1;
  bool reaped_ = false;
  std::string output_;
  std::string error_;
  std::optional<cpu_set_t> cpus_;
};

}  // namespace bench_support
