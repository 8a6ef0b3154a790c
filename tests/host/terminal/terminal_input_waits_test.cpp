// Keys across the ends of waits: the program's thread reads the terminal while it waits for
// a key and the input thread reads it otherwise, with nothing handed over between them.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/seam/pc_keys.h"
#include "host/terminal/input_recorder.h"
#include "host/terminal/terminal_input.h"

namespace host {
namespace {

const std::string kUp = ExtendedKey(kScanUp);
const std::string kDown = ExtendedKey(kScanDown);
const std::string kEsc = "\x1b";
const std::string kEAcute = "\x82";  // U+00E9 in code page 437

// How often a helper looks for a thread to be asleep before it gives up.
constexpr int kMostLooks = 1'000'000;

pid_t ThisThreadsId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// The system call the thread `tid` sleeps in, as /proc tells; -1 while it runs.
long SleepingIn(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  file >> number;
  return file ? number : -1;
}

bool EpollWait(long number) {
  return number == SYS_epoll_wait || number == SYS_epoll_pwait;
}

// Lets the input thread through its report of a signal one at a time: while it is held there,
// only the waiter can read the terminal.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    const int ticket = ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return let_ >= ticket; });
  }
  void WaitUntilArrived(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
  }
  void Let(int count) {
    {
      std::lock_guard lock(mutex_);
      let_ += count;
    }
    changed_.notify_all();
  }
  void Open() { Let(kMostLooks); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int let_ = 0;
};

class TerminalInputWaitsTest : public ::testing::Test {
 protected:
  TerminalInputWaitsTest() {
    EXPECT_GE(wake_, 0) << "the test's pipes";
    TerminalInput::Callbacks callbacks = recorder_.Callbacks();
    callbacks.signal = [this, noted = callbacks.signal] {
      thread_tid_ = ThisThreadsId();
      noted();
      gate_.Pass();
    };
    // The decoder's clock moves only when a test says so: a key begun in one read and ended
    // in another is one key however long the test takes between them.
    callbacks.now_micros = [this] { return now_micros_.load(); };
    input_ = std::make_unique<TerminalInput>(keyboard_read_, wake_read_, KeyDecoder{},
                                             std::move(callbacks));
    std::string error;
    EXPECT_TRUE(input_->Start(&error)) << error;
  }
  ~TerminalInputWaitsTest() override {
    gate_.Open();
    input_.reset();
  }
  void Type(const std::string& bytes) {
    if (bytes.empty())
      return;
    ASSERT_EQ(write(keyboard_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Signal() { ASSERT_EQ(write(wake_, "s", 1), 1); }
  // The `count`th signal holds the input thread at the gate.
  void HoldTheInputThread(int count = 1) {
    Signal();
    gate_.WaitUntilArrived(count);
  }
  // Types `bytes` from a thread of its own once this thread sleeps waiting for input, so
  // that both threads wait on the terminal when they come.
  std::thread TypeWhenThisThreadWaits(std::string bytes) {
    return std::thread([this, bytes = std::move(bytes), waiter = ThisThreadsId()] {
      for (int look = 0; look < kMostLooks && !EpollWait(SleepingIn(waiter)); ++look)
        std::this_thread::yield();
      Type(bytes);
    });
  }
  void SkipWithoutSystemCallsInProc() {
    std::ifstream file("/proc/self/task/" + std::to_string(ThisThreadsId()) + "/syscall");
    if (!file)
      GTEST_SKIP() << "/proc does not tell which system call a thread is in";
  }

  InputPipes pipes_;
  int& keyboard_read_ = pipes_.keyboard_read;
  int& keyboard_ = pipes_.keyboard;
  int& wake_read_ = pipes_.wake_read;
  int& wake_ = pipes_.wake;
  std::atomic<std::int64_t> now_micros_{1'000'000};
  std::atomic<pid_t> thread_tid_{0};
  Recorder recorder_;
  Gate gate_;
  std::unique_ptr<TerminalInput> input_;
};

struct DecodedKey {
  std::string key;
  bool by_waiter;
};

struct WaitEndCase {
  const char* name;
  std::string before;  // read by the input thread before the wait
  std::string waited;  // read by the waiter
  std::string after;   // typed as the waiter delivers its first key, before the wait ends
  std::vector<DecodedKey> keys;
};

class TerminalInputWaitEnd : public TerminalInputWaitsTest,
                             public ::testing::WithParamInterface<WaitEndCase> {};

TEST_P(TerminalInputWaitEnd, EveryByteIsDecodedOnceInOrderByWhoeverReadIt) {
  const WaitEndCase& test = GetParam();
  std::size_t keys_before = 0;
  while (keys_before < test.keys.size() && !test.keys[keys_before].by_waiter)
    ++keys_before;
  Type(test.before);
  ASSERT_EQ(recorder_.WaitForKeys(keys_before).size(), keys_before);

  HoldTheInputThread();
  const std::thread::id waiter = std::this_thread::get_id();
  bool typed_after = false;
  // The bytes come while the wait ends: the waiter has read its last bytes, and the input
  // thread, let go at the same time, has to find them.
  recorder_.OnKey([&](const std::string&) {
    if (std::this_thread::get_id() != waiter || typed_after)
      return;
    typed_after = true;
    Type(test.after);
    gate_.Open();
  });
  Type(test.waited);
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kKeys);
  gate_.Open();

  std::vector<std::string> keys;
  for (const DecodedKey& expected : test.keys)
    keys.push_back(expected.key);
  EXPECT_EQ(recorder_.WaitForKeys(keys.size()), keys);
  const std::vector<std::thread::id> readers = recorder_.Readers();
  ASSERT_EQ(readers.size(), keys.size());
  for (std::size_t n = 0; n < keys.size(); ++n)
    EXPECT_EQ(readers[n] == waiter, test.keys[n].by_waiter) << "key " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalInputWaitEnd,
    ::testing::Values(
        WaitEndCase{
            "LettersTypedAsTheWaitEnds", "", "a", "bc", {{"a", true}, {"b", false}, {"c", false}}},
        WaitEndCase{"SequenceTypedAsTheWaitEnds", "", "a", "\x1b[B", {{"a", true}, {kDown, false}}},
        WaitEndCase{
            "SequenceBegunInTheWaitEndsAfterIt", "", "a\x1b[", "A", {{"a", true}, {kUp, false}}},
        WaitEndCase{"CharacterBegunInTheWaitEndsAfterIt",
                    "",
                    "a\xc3",
                    "\xa9",
                    {{"a", true}, {kEAcute, false}}},
        WaitEndCase{
            "SequenceBegunBeforeTheWaitEndsIt", "z\x1b[", "A", "", {{"z", false}, {kUp, true}}},
        WaitEndCase{"CharacterBegunBeforeTheWaitEndsIt",
                    "z\xc3",
                    "\xa9",
                    "",
                    {{"z", false}, {kEAcute, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each piece is typed as the key before it is delivered, by whichever thread that is, while
// the program waits, takes what came and waits again: the pieces land on every side of the
// waits' ends.
TEST_F(TerminalInputWaitsTest, KeysTypedThroughManyWaitsArriveOnceInOrder) {
  const std::vector<std::string> pieces = {"a", "b\x1b[", "A", "c\xc3", "\xa9", "d"};
  const std::vector<std::string> round_keys = {"a", "b", kUp, "c", kEAcute, "d"};
  constexpr int kRounds = 100;
  std::vector<std::string> script;
  std::vector<std::string> keys;
  for (int round = 0; round < kRounds; ++round) {
    script.insert(script.end(), pieces.begin(), pieces.end());
    keys.insert(keys.end(), round_keys.begin(), round_keys.end());
  }
  std::size_t next = 1;
  recorder_.OnKey([&](const std::string&) {
    if (next < script.size())
      Type(script[next++]);
  });
  // Ends the last wait, or one that a lost byte would leave waiting.
  std::thread watchdog([&] {
    recorder_.WaitForKeys(keys.size());
    input_->Wake();
  });
  Type(script[0]);
  while (input_->AwaitKeys() == TerminalInput::Awaited::kKeys) {
  }
  watchdog.join();
  EXPECT_EQ(recorder_.WaitForKeys(keys.size()), keys);
}

// The kernel offers a key to the program's thread while it waits, though the input thread
// waits on the terminal as well and would take the key first were it offered it; the first
// key after the wait, which the input thread wakes for knowing that reads happened since it
// fell asleep, it still reads.
TEST_F(TerminalInputWaitsTest, KeysTypedDuringWaitsReachTheWaiterAloneAndTheOthersTheThread) {
  SkipWithoutSystemCallsInProc();
  constexpr std::size_t kRounds = 20;
  for (std::size_t round = 0; round < kRounds; ++round) {
    std::thread typist = TypeWhenThisThreadWaits("w");
    EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kKeys);
    typist.join();
    Type("b");
    ASSERT_EQ(recorder_.WaitForKeys(2 * (round + 1)).size(), 2 * (round + 1));
  }
  const std::vector<std::string> keys = recorder_.WaitForKeys(0);
  const std::vector<std::thread::id> readers = recorder_.Readers();
  for (std::size_t n = 0; n < readers.size(); ++n) {
    const bool waited = n % 2 == 0;
    EXPECT_EQ(keys[n], waited ? "w" : "b");
    EXPECT_EQ(readers[n] == std::this_thread::get_id(), waited) << "key " << n;
  }
}

// The waiter ends its wait with an Esc still held back; the input thread, asleep without a
// time limit, must hear of it to resolve it once its time is up.
TEST_F(TerminalInputWaitsTest, AnEscHeldBackWhenAWaitEndsIsResolvedByTheThread) {
  SkipWithoutSystemCallsInProc();
  std::thread typist = TypeWhenThisThreadWaits("x\x1b");
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kKeys);
  typist.join();
  now_micros_ += KeyDecoder::kEscapeWaitMicros + 1;
  EXPECT_EQ(recorder_.WaitForKeys(2), (std::vector<std::string>{"x", kEsc}));
  const std::vector<std::thread::id> readers = recorder_.Readers();
  ASSERT_EQ(readers.size(), 2U);
  EXPECT_EQ(readers[0], std::this_thread::get_id());
  EXPECT_NE(readers[1], std::this_thread::get_id());
}

// The input thread learns that bytes wait, and before it reads them the waiter does: were it
// to read now, it would block, with the decoder's lock held, until the next key.
TEST_F(TerminalInputWaitsTest, AThreadWokenForBytesTheWaiterTookLeavesTheTerminalAlone) {
  SkipWithoutSystemCallsInProc();
  HoldTheInputThread();
  Type("a");  // nobody sleeps on the terminal: both sets keep it as ready
  Signal();
  gate_.Let(1);
  gate_.WaitUntilArrived(2);  // held again, having seen the terminal ready with the signal
  EXPECT_EQ(input_->AwaitKeys(), TerminalInput::Awaited::kKeys);
  gate_.Open();

  long sleeping_in = -1;
  for (int look = 0; look < kMostLooks; ++look) {
    sleeping_in = SleepingIn(thread_tid_);
    if (EpollWait(sleeping_in) || sleeping_in == SYS_read)
      break;
    std::this_thread::yield();
  }
  EXPECT_TRUE(EpollWait(sleeping_in)) << "the input thread sleeps in system call " << sleeping_in;
  Type("b");
  EXPECT_EQ(recorder_.WaitForKeys(2), (std::vector<std::string>{"a", "b"}));
  const std::vector<std::thread::id> readers = recorder_.Readers();
  ASSERT_EQ(readers.size(), 2U);
  EXPECT_EQ(readers[0], std::this_thread::get_id());
  EXPECT_NE(readers[1], std::this_thread::get_id());
}

}  // namespace
}  // namespace host
