/*
 * Reads a process's CPU time, context switches and memory figures from the text files under /proc.
 * The per-thread sums walk the task directory and add one file's numbers for each thread listed
 * there, while the process-wide values come from a single file. Nothing is kept between calls, so
 * a cost over an interval is the difference of two readings. A value that cannot be read comes
 * back empty, not as zero.
 */
#include "support/process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench_support {

namespace {

namespace fs = std::filesystem;

// Fields 14 and 15 of /proc/PID/stat, counted after the parenthesised command name.
constexpr int kUtimeFieldAfterName = 12;

fs::path ProcDirectory(pid_t pid) {
  return fs::path("/proc") / std::to_string(pid);
}

// The value of a "Name:   value ..." line of a status file.
std::optional<std::int64_t> StatusValue(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  std::string line;
  // The colon and the match at the line's start keep voluntary_ctxt_switches from matching the
  // nonvoluntary_ctxt_switches line.
  const std::string key = name + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) {
      std::istringstream fields(line.substr(key.size()));
      std::int64_t value = 0;
      // Takes the leading number and ignores a unit after it: "VmHWM:  2048 kB" gives 2048, while
      // "State: S" gives empty.
      if (fields >> value)
        return value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::chrono::nanoseconds> SchedulerCpuTime(pid_t pid) {
  std::error_code error;
  std::int64_t total = 0;
  bool any = false;
  for (const auto& task : fs::directory_iterator(ProcDirectory(pid) / "task", error)) {
    std::ifstream in(task.path() / "schedstat");
    std::int64_t on_cpu_ns = 0;
    // A thread can end between the listing and this read; it is skipped and the others still
    // count.
    if (!(in >> on_cpu_ns))
      continue;
    total += on_cpu_ns;
    any = true;
  }
  if (error || !any)
    return std::nullopt;
  return std::chrono::nanoseconds(total);
}

std::optional<std::chrono::nanoseconds> TickCpuTime(pid_t pid) {
  std::ifstream in(ProcDirectory(pid) / "stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may itself hold spaces and parentheses, as in "7 (a) b) S", so only the last
  // one ends it.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos)
    return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string skipped;
  for (int i = 0; i < kUtimeFieldAfterName; ++i)
    fields >> skipped;
  std::int64_t utime = 0;
  std::int64_t stime = 0;
  if (!(fields >> utime >> stime))
    return std::nullopt;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  // At 100 ticks per second, one tick is 10,000,000 ns.
  return std::chrono::nanoseconds((utime + stime) * (1'000'000'000 / ticks_per_second));
}

}  // namespace

std::optional<std::chrono::nanoseconds> ProcessCpuTime(pid_t pid) {
  if (auto precise = SchedulerCpuTime(pid))
    return precise;
  return TickCpuTime(pid);
}

std::optional<std::int64_t> ContextSwitches(pid_t pid) {
  std::error_code error;
  std::int64_t total = 0;
  bool any = false;
  for (const auto& task : fs::directory_iterator(ProcDirectory(pid) / "task", error)) {
    const auto status = task.path() / "status";
    const auto voluntary = StatusValue(status, "voluntary_ctxt_switches");
    const auto involuntary = StatusValue(status, "nonvoluntary_ctxt_switches");
    // A thread counts only when both numbers were read, so the total never holds half of one.
    if (!voluntary || !involuntary)
      continue;
    total += *voluntary + *involuntary;
    any = true;
  }
  if (error || !any)
    return std::nullopt;
  return total;
}

std::optional<std::int64_t> ThreadWakeups(pid_t pid, const std::string& thread_name) {
  std::error_code error;
  // Stays empty until a thread matches, which tells "no such thread" from a thread with 0 wakeups.
  std::optional<std::int64_t> total;
  for (const auto& task : fs::directory_iterator(ProcDirectory(pid) / "task", error)) {
    std::string name;
    // Linux keeps at most 15 bytes of a thread's name, so a longer thread_name matches nothing.
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != thread_name)
      continue;
    if (const auto voluntary = StatusValue(task.path() / "status", "voluntary_ctxt_switches"))
      total = total.value_or(0) + *voluntary;
  }
  return error ? std::nullopt : total;
}

std::optional<std::int64_t> StatusField(pid_t pid, const std::string& name) {
  return StatusValue(ProcDirectory(pid) / "status", name);
}

std::optional<std::int64_t> PeakResidentKiB(pid_t pid) {
  return StatusField(pid, "VmHWM");
}

}  // namespace bench_support
