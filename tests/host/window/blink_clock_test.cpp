/*
 * Asks a BlinkClock for its phase and its next changes at moments counted in frames from a fixed
 * start, so no test has to wait for real time. The cursor turns every 8 frames and the text every
 * 16, which makes a full cycle of 32 frames.
 */
#include "host/window/blink_clock.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using Clock = BlinkClock::Clock;

// Well after the clock's zero, which leaves room for moments before the start.
const Clock::time_point kStart = Clock::time_point{} + std::chrono::seconds(1000);

// Takes fractions of a frame. The cast drops what is finer than a clock tick, so the phase cases
// stay a little to either side of a turn, such as 7.9 and 8.1.
Clock::time_point AtFrame(double frames) {
  return kStart +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::nano>(
             frames * static_cast<double>(BlinkClock::kFramePeriod.count())));
}

struct PhaseCase {
  double frame;
  BlinkPhase phase;
};

class BlinkPhaseTest : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(BlinkPhaseTest, CursorTurnsEveryEightFramesAndTextEverySixteen) {
  const BlinkClock clock(kStart);
  EXPECT_EQ(clock.PhaseAt(AtFrame(GetParam().frame)), GetParam().phase);
}

// A phase is written text first, then cursor. Frame -3 shows that both are on before the start,
// and frame 32008.5 is 8.5 frames into a cycle after 1000 full ones, so a drift would show.
INSTANTIATE_TEST_SUITE_P(
    Frames, BlinkPhaseTest,
    ::testing::Values(PhaseCase{-3, {true, true}}, PhaseCase{0, {true, true}},
                      PhaseCase{7.9, {true, true}}, PhaseCase{8.1, {true, false}},
                      PhaseCase{15.9, {true, false}}, PhaseCase{16.1, {false, true}},
                      PhaseCase{24.1, {false, false}}, PhaseCase{31.9, {false, false}},
                      PhaseCase{32.1, {true, true}}, PhaseCase{32 * 1000 + 8.5, {true, false}}));

TEST(BlinkClock, RunsAtTheVgaRate) {
  // 70.09 frames a second: text blinks with a period of about 0.457 s, the cursor twice
  // as fast.
  const auto text_period = BlinkClock::kFramePeriod * 2 * BlinkClock::kTextFrames;
  EXPECT_GT(text_period, std::chrono::microseconds(456'000));
  EXPECT_LT(text_period, std::chrono::microseconds(457'000));
  EXPECT_EQ(BlinkClock::kTextFrames, 2 * BlinkClock::kCursorFrames);
}

TEST(BlinkClock, NextChangesAreTheFirstMomentsOfTheNewPhase) {
  const BlinkClock clock(kStart);
  const Clock::time_point now = AtFrame(9);
  const Clock::time_point cursor = clock.NextCursorChange(now);
  const Clock::time_point text = clock.NextTextChange(now);
  EXPECT_EQ(cursor, text);  // frame 16 turns both
  EXPECT_EQ(clock.PhaseAt(cursor - std::chrono::nanoseconds(1)), (BlinkPhase{true, false}));
  EXPECT_EQ(clock.PhaseAt(cursor), (BlinkPhase{false, true}));

  // Asked exactly at frame 16, the clock gives the following turn, frame 24, and not the present
  // moment. The text turns next at 32, which is also the cursor's turn after 24. Before the start
  // the answer is frame 8, not the start itself.
  const Clock::time_point later = clock.NextCursorChange(cursor);
  EXPECT_EQ(clock.PhaseAt(later), (BlinkPhase{false, false}));
  EXPECT_EQ(clock.NextTextChange(cursor), clock.NextCursorChange(later));
  EXPECT_EQ(clock.NextCursorChange(kStart - std::chrono::seconds(1)), AtFrame(8));
}

}  // namespace
}  // namespace host
