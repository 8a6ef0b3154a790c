#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace bench_support {

// CPU time of all threads of a process so far: from the scheduler's nanosecond counts where
// the kernel keeps them, otherwise from the clock ticks of /proc/PID/stat.
std::optional<std::chrono::nanoseconds> ProcessCpuTime(pid_t pid);

// Voluntary and involuntary context switches of all threads: each time a thread that slept
// was woken, or was taken off the processor.
std::optional<std::int64_t> ContextSwitches(pid_t pid);

// How often the threads of that name (as the thread named itself) were woken from a sleep:
// their voluntary context switches.
std::optional<std::int64_t> ThreadWakeups(pid_t pid, const std::string& thread_name);

// A "Name: value" field of /proc/PID/status (the memory fields are in KiB).
std::optional<std::int64_t> StatusField(pid_t pid, const std::string& name);

// VmHWM: the peak resident set size, in KiB.
std::optional<std::int64_t> PeakResidentKiB(pid_t pid);

}  // namespace bench_support
