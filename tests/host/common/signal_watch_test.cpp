/*
 * Sends real signals to the test process and checks how an installed SignalWatch turns them into
 * flags and a readable descriptor. The fixture installs a watch before each test body, and the
 * flags are read through static calls, so a test that expects 0 at its start also needs nothing
 * left over from an earlier one in the same process. Since raise returns only after a handler has
 * run, the checks follow it without waiting.
 */
#include "host/common/signal_watch.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace host {
namespace {

// The zero timeout makes poll answer at once, and nothing is read from the descriptor, so asking
// does not use up the wake.
bool Readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

class SignalWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps the test body from running, where an uncaught SIGTERM would end
    // the whole test program.
    ASSERT_TRUE(watch_.Install(&error)) << error;
  }
  SignalWatch watch_;
};

TEST_F(SignalWatchTest, TerminationIsAStickyFlagAndWakesTheReader) {
  EXPECT_EQ(SignalWatch::TerminationSignal(), 0);
  EXPECT_FALSE(Readable(watch_.wake_fd()));
  raise(SIGTERM);
  EXPECT_EQ(SignalWatch::TerminationSignal(), SIGTERM);
  EXPECT_TRUE(Readable(watch_.wake_fd()));
  raise(SIGINT);  // the first one stays
  EXPECT_EQ(SignalWatch::TerminationSignal(), SIGTERM);
}

class TerminationSignalTest : public SignalWatchTest, public ::testing::WithParamInterface<int> {};

// Each of them ends the program the ordinary way: files closed, the terminal restored.
TEST_P(TerminationSignalTest, BecomesTheTerminationFlag) {
  raise(GetParam());
  EXPECT_EQ(SignalWatch::TerminationSignal(), GetParam());
  EXPECT_TRUE(Readable(watch_.wake_fd()));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SIGHUP, SIGTERM, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives test names such as HUP for SIGHUP; a number without an
                           // abbreviation would yield null, which std::string cannot take.
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(SignalWatchTest, ResizeStopAndContinueAreTakenOnce) {
  raise(SIGWINCH);
  raise(SIGTSTP);  // a flag only: the main thread stops the process when it sees it
  raise(SIGCONT);
  EXPECT_TRUE(SignalWatch::TakeResize());
  EXPECT_FALSE(SignalWatch::TakeResize());
  EXPECT_TRUE(SignalWatch::TakeStop());
  EXPECT_TRUE(SignalWatch::TakeContinue());
  EXPECT_FALSE(SignalWatch::TakeContinue());
  EXPECT_EQ(SignalWatch::TerminationSignal(), 0);
}

TEST_F(SignalWatchTest, BrokenPipesAreIgnored) {
  // The default action would end the process, so reaching the next line is part of the check.
  raise(SIGPIPE);
  EXPECT_EQ(SignalWatch::TerminationSignal(), 0);
}

TEST(SignalWatchDispositions, IgnoredAtStartStaysIgnoredAndAllIsPutBack) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  sigaction(SIGHUP, &ignore, &previous);
  struct sigaction term_before = {};
  sigaction(SIGTERM, nullptr, &term_before);
  {
    SignalWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Install(&error));
    raise(SIGHUP);
    EXPECT_EQ(SignalWatch::TerminationSignal(), 0);
    struct sigaction term = {};
    sigaction(SIGTERM, nullptr, &term);
    // Without this, the comparison after the scope would also pass if Install had never touched
    // SIGTERM.
    EXPECT_NE(term.sa_handler, term_before.sa_handler);
  }
  struct sigaction now = {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, term_before.sa_handler);
  // SIGHUP must not stay ignored for other tests in this process that expect it to be caught.
  sigaction(SIGHUP, &previous, nullptr);
}

}  // namespace
}  // namespace host
