#include "host/seam/key_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

TEST(KeyQueue, KeepsKeyTextsInOrder) {
  KeyQueue queue;
  const std::vector<std::string> keys = {"a", std::string("\0H", 2), "\xff", "\r",
                                         std::string("\0\x85", 2)};
  for (const std::string& key : keys)
    queue.Push(key);
  for (const std::string& key : keys)
    EXPECT_EQ(queue.TryPop(), key);
  EXPECT_EQ(queue.TryPop(), "");
  EXPECT_TRUE(queue.Empty());
}

// Full from the limit on, every key kept beyond it, and the reader told once when a full
// queue has room again.
TEST(KeyQueue, FullAtItsLimitKeepsEveryKeyAndTellsWhenThereIsRoom) {
  constexpr std::size_t kLimit = 4;
  KeyQueue queue(kLimit);
  int notices = 0;
  queue.SetRoomNotice([&] { ++notices; });
  for (std::size_t i = 0; i < kLimit - 1; ++i)
    queue.Push(std::string(1, static_cast<char>('a' + i)));
  EXPECT_FALSE(queue.Full());
  queue.Push("d");
  EXPECT_TRUE(queue.Full());
  queue.Push("e");  // read with the rest of a chunk of bytes: kept all the same

  EXPECT_EQ(queue.TryPop(), "a");
  EXPECT_TRUE(queue.Full()) << "the key beyond the limit is kept";
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(queue.TryPop(), "b");
  EXPECT_FALSE(queue.Full());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(queue.TryPop(), "c");
  EXPECT_EQ(notices, 1) << "told only when it was full";

  for (const char* key : {"f", "g"})
    queue.Push(key);
  EXPECT_TRUE(queue.Full());
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(notices, 2) << "emptied while full";
  queue.Clear();
  EXPECT_EQ(notices, 2);
}

}  // namespace
}  // namespace host
