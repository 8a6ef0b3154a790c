#include "host/audio/playback_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using Frames = std::vector<std::int16_t>;

// A device clock the test moves by hand.
host::PlaybackQueue::Clock::time_point fake_now{};
host::PlaybackQueue::Clock::time_point FakeNow() {
  return fake_now;
}

constexpr host::PlaybackQueue::Limits kLimits{
    .rate_hz = 1000,
    .prebuffer_frames = 6,
    .prebuffer_step_frames = 2,
    .max_prebuffer_frames = 9,
    .ramp_frames = 4,
    .max_frames = 100,
    .stall_wait = std::chrono::seconds(5),
    .now = &FakeNow,
};

Frames Fill(host::PlaybackQueue& queue, std::size_t count) {
  Frames out(count, 12345);
  queue.Fill(out.data(), count);
  return out;
}

void Push(host::PlaybackQueue& queue, const Frames& frames) {
  queue.Push(frames.data(), frames.size());
}

TEST(PlaybackQueueTest, SoundPlaysWholeThenEasesFromItsLastLevelToSilence) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  Push(queue, {100, 200, 300, 400, 500, 600, 800});
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 4), (Frames{100, 200, 300, 400}));
  EXPECT_EQ(Fill(queue, 4), (Frames{500, 600, 800, 600}));
  EXPECT_EQ(Fill(queue, 4), (Frames{400, 200, 0, 0}));
}

TEST(PlaybackQueueTest, SoundEndingAtSilenceAddsNothing) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  Push(queue, {100, -100, 0});
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 5), (Frames{100, -100, 0, 0, 0}));
}

// The device thread waits for the start-up amount before it takes a sound, and waits for
// late samples in the middle of one instead of playing a gap.
TEST(PlaybackQueueTest, DeviceWaitsForTheStartAndForLateSamples) {
  host::PlaybackQueue queue(kLimits);
  std::atomic<int> filled{0};
  Frames first, second;
  std::thread device([&] {
    first = Fill(queue, 4);
    filled = 1;
    second = Fill(queue, 4);
    filled = 2;
  });
  queue.BeginSound();
  Push(queue, {1, 2, 3, 4, 5});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(filled, 0) << "started before the start-up amount was there";
  Push(queue, {6});
  while (filled < 1)
    std::this_thread::yield();
  Push(queue, {7, 8});
  queue.EndSound();
  device.join();
  EXPECT_EQ(first, (Frames{1, 2, 3, 4}));
  EXPECT_EQ(second, (Frames{5, 6, 7, 8}));
}

// Frames taken back go only as far as the device has not taken them; the sound then eases
// out from the last level the device played.
TEST(PlaybackQueueTest, RetractDropsTheNewestFramesTheDeviceHasNotTaken) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  Push(queue, {100, 200, 300, 400, 500, 600, 700, 800});
  queue.Retract(2);
  EXPECT_EQ(Fill(queue, 4), (Frames{100, 200, 300, 400}));
  queue.Retract(10);
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 4), (Frames{300, 200, 100, 0}));
}

// Deliveries that each come complete with a provisional tail: one that follows before the
// device has reached the tail takes the tail's place and plays on without a break.
TEST(PlaybackQueueTest, DeliveryThatFollowsReplacesTheTailNotYetPlayed) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  Push(queue, {100, 200, 300, 400, 500, 600, 90, 10});  // the last two: the tail
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 4), (Frames{100, 200, 300, 400}));
  queue.BeginSound();
  queue.Retract(2);
  Push(queue, {700, 800, 0});
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 6), (Frames{500, 600, 700, 800, 0, 0}));
}

TEST(PlaybackQueueTest, ShortSoundStartsOnceItHasEnded) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  Push(queue, {9, 0});
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 3), (Frames{9, 0, 0}));
}

TEST(PlaybackQueueTest, StopReleasesAWaitingDeviceWithSilence) {
  host::PlaybackQueue queue(kLimits);
  Frames out(3, 7);
  bool result = true;
  std::thread device([&] { result = queue.Fill(out.data(), out.size()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  queue.Stop();
  device.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(out, (Frames{0, 0, 0}));
}

TEST(PlaybackQueueTest, FeederThatStallsGetsSilenceNotAHang) {
  auto limits = kLimits;
  limits.stall_wait = std::chrono::milliseconds(10);
  host::PlaybackQueue queue(limits);
  queue.BeginSound();
  Push(queue, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Fill(queue, 8), (Frames{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST(PlaybackQueueTest, DeviceThatStopsTakingSamplesDoesNotGrowTheQueue) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  const Frames lots(1000, 5);
  Push(queue, lots);
  queue.EndSound();
  Frames out(200);
  queue.Fill(out.data(), out.size());
  EXPECT_EQ(std::count(out.begin(), out.end(), 5), 100);
}

// The device played 20 ms (20 frames at 1 kHz) while it had been given far fewer frames:
// it ran dry, so the next sounds wait for more before they start, up to the limit.
TEST(PlaybackQueueTest, DeviceThatRanDryMakesLaterSoundsStartWithMore) {
  host::PlaybackQueue queue(kLimits);
  for (const std::size_t expected : {8u, 9u}) {
    queue.BeginSound();
    const Frames start(queue.prebuffer_frames(), 1);
    Push(queue, start);
    EXPECT_EQ(Fill(queue, start.size()), start);
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fake_now += std::chrono::milliseconds(20);
      Push(queue, {7, 8, 0});
      queue.EndSound();
    });
    EXPECT_EQ(Fill(queue, 3), (Frames{7, 8, 0}));
    late.join();
    EXPECT_EQ(queue.prebuffer_frames(), expected);
  }
}

TEST(PlaybackQueueTest, DeviceKeptFedKeepsTheStartAmount) {
  host::PlaybackQueue queue(kLimits);
  queue.BeginSound();
  Push(queue, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Fill(queue, 4), (Frames{1, 2, 3, 4}));
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fake_now += std::chrono::milliseconds(3);
    Push(queue, {7, 8, 0});
    queue.EndSound();
  });
  EXPECT_EQ(Fill(queue, 4), (Frames{5, 6, 7, 8}));
  late.join();
  EXPECT_EQ(queue.prebuffer_frames(), 6u);
}

// Samples the device has not come for: a device that has stopped playing (its server went
// away) is told from one that is slow, or idle with nothing to take, or waiting inside Fill.
TEST(PlaybackQueueTest, SamplesLeftWaitingShowAStalledDevice) {
  constexpr std::chrono::milliseconds kThreshold{300};
  host::PlaybackQueue queue(kLimits);
  fake_now += std::chrono::seconds(10);
  EXPECT_FALSE(queue.Stalled(kThreshold)) << "nothing waits";

  queue.BeginSound();
  Push(queue, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  queue.EndSound();
  fake_now += kThreshold - std::chrono::milliseconds(1);
  EXPECT_FALSE(queue.Stalled(kThreshold)) << "pushed a moment ago";
  EXPECT_EQ(Fill(queue, 4), (Frames{1, 2, 3, 4}));
  fake_now += kThreshold - std::chrono::milliseconds(1);
  EXPECT_FALSE(queue.Stalled(kThreshold)) << "the device came a moment ago";
  fake_now += std::chrono::milliseconds(1);
  EXPECT_TRUE(queue.Stalled(kThreshold)) << "the device stopped coming";

  // A device that comes is not stalled, however long ago the samples came.
  EXPECT_EQ(Fill(queue, 4), (Frames{5, 6, 7, 8}));
  EXPECT_FALSE(queue.Stalled(kThreshold));
  queue.Stop();
  fake_now += kThreshold;
  EXPECT_FALSE(queue.Stalled(kThreshold)) << "a stopped queue is closed, not stalled";
}

// A device whose thread must not be kept long (SDL's pipewire driver serves the server's
// messages on it) gets silence once it has waited the idle limit for a sound, and the sound
// once it has come.
TEST(PlaybackQueueTest, QueueWithAnIdleLimitGivesSilenceAfterIt) {
  host::PlaybackQueue::Limits limits = kLimits;
  limits.idle_wait = std::chrono::milliseconds(1);
  host::PlaybackQueue queue(limits);
  auto idle = std::async(std::launch::async, [&] { return Fill(queue, 4); });
  if (idle.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    queue.Stop();
    FAIL() << "Fill waited for a sound past its limit";
  }
  EXPECT_EQ(idle.get(), (Frames{0, 0, 0, 0}));
  queue.BeginSound();
  Push(queue, {1, 2});
  EXPECT_EQ(Fill(queue, 4), (Frames{0, 0, 0, 0})) << "short of the start-up amount, still open";
  Push(queue, {3, 4, 5, 6, 7, 8});
  queue.EndSound();
  EXPECT_EQ(Fill(queue, 4), (Frames{1, 2, 3, 4}));
}

}  // namespace
