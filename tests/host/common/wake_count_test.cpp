#include "host/common/wake_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace host {
namespace {

// A limit no passing test comes near: when it is what ends a sleep, the wake was missed.
constexpr std::chrono::microseconds kLongLimit = std::chrono::seconds(30);

TEST(WakeCountTest, CountMovedBeforeTheSleepEndsItAtOnce) {
  WakeCount count;
  const std::uint32_t seen = count.value();
  count.Advance();
  EXPECT_NE(count.value(), seen);
  EXPECT_TRUE(count.SleepWhile(seen, kLongLimit));
  count.SleepWhile(seen);  // returns: the count is no longer `seen`
}

TEST(WakeCountTest, AdvanceWakesTheSleeper) {
  WakeCount count;
  const std::uint32_t seen = count.value();
  std::atomic<bool> woken{false};
  std::thread sleeper([&] { woken = count.SleepWhile(seen, kLongLimit); });
  std::thread untimed([&] { count.SleepWhile(seen); });
  // Whether the sleepers slept yet or not, the count has moved for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  count.Advance();
  sleeper.join();
  untimed.join();
  EXPECT_TRUE(woken);
}

TEST(WakeCountTest, LimitEndsASleepThatNothingWakes) {
  const WakeCount count;
  EXPECT_FALSE(count.SleepWhile(count.value(), std::chrono::microseconds(1000)));
  EXPECT_FALSE(count.SleepWhile(count.value(), std::chrono::microseconds(0)));
}

}  // namespace
}  // namespace host
