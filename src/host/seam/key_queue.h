#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace host {

// The keyboard's queue: key texts of one character, or two (code 0 and a scan code), each
// kept as two bytes. Filled by the host's input thread, emptied by the program; safe across
// threads. Every key pushed is kept, but from `limit` keys on the queue counts as full: the
// reader of the terminal then stops, so that the rest of a large paste waits in the terminal
// rather than in memory, and is told when the program has taken keys again.
class KeyQueue {
 public:
  // Some pages of text; at two bytes a key, 64 KiB.
  static constexpr std::size_t kDefaultLimit = 32768;

  explicit KeyQueue(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  void Push(std::string_view key);
  // The next key, or the empty text when none waits.
  std::string TryPop();
  bool Empty() const;
  bool Full() const;
  void Clear();
  // Called when the queue was full and a key was taken or the queue emptied: on the thread
  // that took it, after the queue's lock is let go. Set before keys come.
  void SetRoomNotice(std::function<void()> notice) { room_notice_ = std::move(notice); }

 private:
  struct Key {
    std::uint8_t code = 0;
    std::uint8_t scan = 0;  // for code 0: the scan code of a key without a character code
  };

  void NoteRoom(bool was_full) const;

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::deque<Key> keys_;
  std::function<void()> room_notice_;
};

}  // namespace host
