/*
 * Lets one thread sleep in the kernel until another moves a counter on. Advance changes the
 * counter and then wakes, and both SleepWhile forms hand the kernel the value the caller last saw.
 * A caller reads value(), checks its own condition, sleeps on that value and checks again, since a
 * sleep may end early.
 */
#include "host/common/wake_count.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace host {
namespace {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
              "the futex word is the atomic's own");

std::uint32_t* Word(const std::atomic<std::uint32_t>& count) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast,cppcoreguidelines-pro-type-reinterpret-cast)
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&count));
}

// FUTEX_WAIT returns at once when the word is no longer `seen`, so a wake that came first is
// never slept through. False when the limit ran out.
bool FutexWait(const std::atomic<std::uint32_t>& count, std::uint32_t seen, const timespec* limit) {
  return syscall(SYS_futex, Word(count), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0) == 0 ||
         errno != ETIMEDOUT;
}

}  // namespace

// The count must move before the wake: a sleeper woken first could find the old value and sleep
// again.
void WakeCount::Advance() {
  count_.fetch_add(1, std::memory_order_acq_rel);
  syscall(SYS_futex, Word(count_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool WakeCount::SleepWhile(std::uint32_t seen, std::chrono::microseconds limit) const {
  // With no time left this only compares, without a system call.
  if (limit <= std::chrono::microseconds::zero())
    return value() != seen;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // The kernel wants tv_nsec below one second: 1,500,000 microseconds become 1 s and 500,000,000
  // ns.
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds);
  const timespec relative{static_cast<time_t>(seconds.count()),
                          static_cast<long>(nanoseconds.count())};
  return FutexWait(count_, seen, &relative);
}

void WakeCount::SleepWhile(std::uint32_t seen) const {
  FutexWait(count_, seen, nullptr);
}

}  // namespace host
