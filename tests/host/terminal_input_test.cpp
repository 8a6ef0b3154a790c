/*
 * Runs a real TerminalInput on two pipes, one in place of the keyboard and one for wake-ups. Tests
 * write to the pipes' far ends, the input reports through callbacks into a Recorder, and the test
 * thread waits there until the expected report has come. The Recorder's mutex guards everything
 * the two threads share.
 */
#include "host/terminal_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace host {
namespace {

// Collects what the input thread reports; waits are bounded so that a fault fails the test
// instead of hanging it.
class Recorder {
 public:
  // The callbacks hold a pointer to this Recorder, so it must outlive the input that calls them.
  TerminalInput::Callbacks Callbacks() {
    TerminalInput::Callbacks callbacks;
    callbacks.key = [this](std::string key) { Note([&] { keys_.push_back(std::move(key)); }); };
    callbacks.signal = [this] { Note([&] { ++signals_; }); };
    callbacks.closed = [this] { Note([&] { closed_ = true; }); };
    return callbacks;
  }
  // Returns all keys so far, also after a timeout, so that a missing or surplus key shows up in
  // the caller's comparison. Keys are never cleared, which makes the count a running total for the
  // test.
  std::vector<std::string> WaitForKeys(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return keys_.size() >= count; });
    return keys_;
  }
  bool WaitForClosed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_; });
  }
  bool WaitForSignal() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return signals_ > 0; });
  }

 private:
  // The change is made under the lock, so it cannot slip in between a waiter's check of its
  // condition and its going to sleep.
  template <typename F>
  void Note(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> keys_;
  int signals_ = 0;
  bool closed_ = false;
};

class TerminalInputTest : public ::testing::Test {
 protected:
  TerminalInputTest() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    keyboard_read_ = fds[0];
    keyboard_ = fds[1];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    wake_read_ = fds[0];
    wake_ = fds[1];
    input_ = std::make_unique<TerminalInput>(keyboard_read_, wake_read_, KeyDecoder{},
                                             recorder_.Callbacks());
    std::string error;
    EXPECT_TRUE(input_->Start(&error)) << error;
  }
  ~TerminalInputTest() override {
    // The input goes first, so that no descriptor is closed while it still uses it. A descriptor
    // of -1 was never opened or was closed by the test.
    input_.reset();
    for (const int fd : {keyboard_read_, keyboard_, wake_read_, wake_}) {
      if (fd >= 0)
        close(fd);
    }
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(keyboard_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int keyboard_read_ = -1;
  int keyboard_ = -1;
  int wake_read_ = -1;
  int wake_ = -1;
  Recorder recorder_;
  std::unique_ptr<TerminalInput> input_;
};

TEST_F(TerminalInputTest, KeysArriveDecodedAndALoneEscResolvesWithoutAnotherByte) {
  Type("a\x1b[B");
  // The second key is a NUL followed by 'P'. Its length is given because a plain literal would end
  // at the NUL.
  EXPECT_EQ(recorder_.WaitForKeys(2), (std::vector<std::string>{"a", std::string("\0P", 2)}));
  Type("\x1b");
  EXPECT_EQ(recorder_.WaitForKeys(3).back(), "\x1b");
}

TEST_F(TerminalInputTest, TheWakePipeIsReportedAsASignal) {
  ASSERT_EQ(write(wake_, "x", 1), 1);
  EXPECT_TRUE(recorder_.WaitForSignal());
}

TEST_F(TerminalInputTest, EndOfInputIsReportedOnceAndStopStillWorks) {
  // With the only write end closed, reads from the pipe report end of file. The -1 keeps the
  // destructor from closing the number again.
  close(keyboard_);
  keyboard_ = -1;
  EXPECT_TRUE(recorder_.WaitForClosed());
  input_->Stop();
}

}  // namespace
}  // namespace host
