#include "host/terminal/terminal_input.h"

#include "host/seam/key_queue.h"
#include "host/terminal/input_recorder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/seam/pc_keys.h"

namespace host {
namespace {

class TerminalInputTest : public ::testing::Test {
 protected:
  explicit TerminalInputTest(bool start = true) {
    EXPECT_GE(wake_, 0) << "the test's pipes";
    input_ = std::make_unique<TerminalInput>(keyboard_read_, wake_read_, KeyDecoder{},
                                             recorder_.Callbacks());
    if (start) {
      std::string error;
      EXPECT_TRUE(input_->Start(&error)) << error;
    }
  }
  ~TerminalInputTest() override { input_.reset(); }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(keyboard_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  InputPipes pipes_;
  int& keyboard_read_ = pipes_.keyboard_read;
  int& keyboard_ = pipes_.keyboard;
  int& wake_read_ = pipes_.wake_read;
  int& wake_ = pipes_.wake;
  Recorder recorder_;
  std::unique_ptr<TerminalInput> input_;
};

TEST_F(TerminalInputTest, KeysArriveDecodedAndALoneEscResolvesWithoutAnotherByte) {
  Type("a\x1b[B");
  EXPECT_EQ(recorder_.WaitForKeys(2), (std::vector<std::string>{"a", ExtendedKey(kScanDown)}));
  Type("\x1b");
  EXPECT_EQ(recorder_.WaitForKeys(3).back(), "\x1b");
}

TEST_F(TerminalInputTest, TheWakePipeIsReportedAsASignal) {
  ASSERT_EQ(write(wake_, "x", 1), 1);
  EXPECT_TRUE(recorder_.WaitForSignal());
}

TEST_F(TerminalInputTest, EndOfInputIsReportedOnceAndStopStillWorks) {
  close(keyboard_);
  keyboard_ = -1;
  EXPECT_TRUE(recorder_.WaitForClosed());
  input_->Stop();
}

// While the program waits it reads and decodes the keyboard on its own thread. Without the
// input thread running, every byte is the waiter's to read.
class TerminalInputWaiterTest : public TerminalInputTest {
 protected:
  TerminalInputWaiterTest() : TerminalInputTest(/*start=*/false) {}
};

struct WaitedKeysCase {
  const char* name;
  std::string typed;
  std::vector<std::string> keys;
};

class TerminalInputWaitedKeys : public TerminalInputWaiterTest,
                                public ::testing::WithParamInterface<WaitedKeysCase> {};

TEST_P(TerminalInputWaitedKeys, AreDecodedOnTheWaitingThread) {
  Type(GetParam().typed);
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kKeys);
  EXPECT_EQ(recorder_.WaitForKeys(GetParam().keys.size()), GetParam().keys);
  for (const std::thread::id reader : recorder_.Readers())
    EXPECT_EQ(reader, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalInputWaitedKeys,
    ::testing::Values(WaitedKeysCase{"Letter", "a", {"a"}},
                      WaitedKeysCase{
                          "LetterAndArrowInOneRead", "a\x1b[B", {"a", ExtendedKey(kScanDown)}},
                      // Nothing follows: the waiter itself resolves it when its time is up.
                      WaitedKeysCase{"LoneEsc", "\x1b", {"\x1b"}},
                      WaitedKeysCase{"Utf8", "\xc3\xa9", {"\x82"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalInputWaiterTest, AnEndedTerminalEndsTheWait) {
  close(keyboard_);
  keyboard_ = -1;
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kClosed);
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kClosed) << "must not wait for good";
}

TEST_F(TerminalInputTest, WakeEndsAWaitEvenOneNotYetBegun) {
  input_->Wake();
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kWoken);
}

TEST_F(TerminalInputTest, AfterAWaitTheInputThreadReadsAgain) {
  input_->Wake();
  ASSERT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kWoken);
  // A key typed while the program is busy, and an Esc that must resolve with nothing after.
  Type("b");
  Type("\x1b");
  EXPECT_EQ(recorder_.WaitForKeys(2), (std::vector<std::string>{"b", "\x1b"}));
  for (const std::thread::id reader : recorder_.Readers())
    EXPECT_NE(reader, std::this_thread::get_id());
}

TEST_F(TerminalInputTest, KeysAroundAWaitArriveOnceInOrderAndAHeldEscResolves) {
  // Whoever reads first, the waiter or the thread, the keys come out once and in order, and
  // an Esc left pending when the wait ends is resolved by the thread.
  Type("x\x1b");
  // Should the thread have delivered both before the wait began, nothing would end it.
  std::thread watchdog([this] {
    recorder_.WaitForKeys(2);
    input_->Wake();
  });
  const TerminalInput::Awaited awaited = input_->AwaitKeys();
  EXPECT_NE(awaited, TerminalInput::Awaited::kClosed);
  EXPECT_EQ(recorder_.WaitForKeys(2), (std::vector<std::string>{"x", "\x1b"}));
  watchdog.join();
  Type("y");
  EXPECT_EQ(recorder_.WaitForKeys(3).back(), "y");
}

TEST_F(TerminalInputTest, KeysTheThreadDeliveredJustBeforeTheWaitEndItAtOnce) {
  Type("q");
  ASSERT_EQ(recorder_.WaitForKeys(1).size(), 1u);
  // The bytes are gone from the terminal: waiting on it would never end. A watchdog turns
  // that fault into a failure.
  std::promise<void> done;
  std::thread watchdog([this, ended = done.get_future()] {
    if (ended.wait_for(std::chrono::seconds(10)) == std::future_status::timeout)
      input_->Wake();
  });
  EXPECT_EQ(input_->AwaitKeys([this] { return !recorder_.WaitForKeys(0).empty(); }),
            TerminalInput::Awaited::kKeys);
  done.set_value();
  watchdog.join();
}

// The input thread in front of a small key queue: while it is full the bytes stay in the
// terminal, as they would in the kernel's buffer behind a large paste.
class TerminalInputBoundTest : public TerminalInputTest {
 protected:
  static constexpr std::size_t kLimit = 4;

  TerminalInputBoundTest() : TerminalInputTest(/*start=*/false) {
    TerminalInput::Callbacks callbacks = recorder_.Callbacks();
    callbacks.key = [this, record = callbacks.key](std::string key) {
      queue_.Push(key);
      record(std::move(key));
    };
    callbacks.room = [this] { return !queue_.Full(); };
    input_ = std::make_unique<TerminalInput>(keyboard_read_, wake_read_, KeyDecoder{},
                                             std::move(callbacks));
    queue_.SetRoomNotice([this] { input_->RoomAgain(); });
    std::string error;
    EXPECT_TRUE(input_->Start(&error)) << error;
  }
  ~TerminalInputBoundTest() override { input_.reset(); }  // before the queue it fills

  // Once the input thread has seen to `count` signals in all, it has finished whatever it
  // read before the last of them.
  void SettleWithSignal(int count) {
    ASSERT_EQ(write(wake_, "s", 1), 1);
    ASSERT_TRUE(recorder_.WaitForSignal(count)) << "a signal went unseen while the queue was full";
  }
  std::size_t Unread() const {
    int count = 0;
    EXPECT_EQ(ioctl(keyboard_read_, FIONREAD, &count), 0);
    return static_cast<std::size_t>(count);
  }
  // Takes `count` keys as the program would, waiting for each to be delivered.
  std::string Take(std::size_t count) {
    std::string taken;
    for (std::size_t n = taken_ + 1; n <= taken_ + count; ++n) {
      recorder_.WaitForKeys(n);
      const std::string key = queue_.TryPop();
      if (key.empty())
        break;
      taken += key;
    }
    taken_ += taken.size();
    return taken;
  }

  KeyQueue queue_{kLimit};
  std::size_t taken_ = 0;
};

TEST_F(TerminalInputBoundTest, AFullQueueLeavesTheTerminalUnreadUntilKeysAreTaken) {
  // The queue fills with half a character still to come.
  Type("abcd\xc3");
  ASSERT_EQ(recorder_.WaitForKeys(kLimit).size(), kLimit);
  Type("\xa9z");
  SettleWithSignal(1);
  SettleWithSignal(2);
  EXPECT_EQ(recorder_.WaitForKeys(0).size(), kLimit);
  EXPECT_EQ(Unread(), 2U);
  // Longer than an Esc may wait for what follows: the pause must not count as such a wait.
  std::this_thread::sleep_for(std::chrono::microseconds(2 * KeyDecoder::kEscapeWaitMicros));

  EXPECT_EQ(Take(kLimit + 2), "abcd\x82z");
  EXPECT_EQ(Unread(), 0U);
}

// Room may come back while the program waits and reads the terminal itself: the input
// thread, which stopped watching it, must watch it again afterwards.
TEST_F(TerminalInputBoundTest, AfterAWaitTheThreadWatchesTheTerminalAgain) {
  queue_.SetRoomNotice({});  // the wait, not the notice, is to bring it back
  Type("abcd");
  ASSERT_EQ(recorder_.WaitForKeys(kLimit).size(), kLimit);
  SettleWithSignal(1);
  EXPECT_EQ(Take(kLimit), "abcd");

  Type("e");
  ASSERT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kKeys);
  Type("f");
  ASSERT_EQ(recorder_.WaitForKeys(kLimit + 2).size(), kLimit + 2) << "not read while busy";
  EXPECT_NE(recorder_.Readers().back(), std::this_thread::get_id());
}

TEST_F(TerminalInputBoundTest, ATerminalThatGoesAwayWhileTheQueueIsFullIsReadToItsEnd) {
  Type("abcd");
  ASSERT_EQ(recorder_.WaitForKeys(kLimit).size(), kLimit);
  Type("ef");
  close(keyboard_);
  keyboard_ = -1;
  EXPECT_TRUE(recorder_.WaitForClosed());
  EXPECT_EQ(Take(kLimit + 2), "abcdef");
}

TEST_F(TerminalInputTest, AnEndedTerminalEndsTheWaitAndIsReportedOnce) {
  close(keyboard_);
  keyboard_ = -1;
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kClosed);
  EXPECT_TRUE(recorder_.WaitForClosed());
}

}  // namespace
}  // namespace host
