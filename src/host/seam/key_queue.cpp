/*
 * Packs each key text into a fixed two-byte record on the way in and rebuilds the text on the way
 * out, with one mutex around the deque. Push accepts keys beyond the limit; taking or clearing
 * keys reports through NoteRoom when a full queue gains room.
 */
#include "host/seam/key_queue.h"

#include "host/seam/pc_keys.h"

namespace host {

void KeyQueue::Push(std::string_view key) {
  if (key.empty())
    return;
  Key stored;
  stored.code = static_cast<std::uint8_t>(key[0]);
  if (stored.code == 0 && key.size() > 1)
    stored.scan = static_cast<std::uint8_t>(key[1]);
  std::lock_guard lock(mutex_);
  keys_.push_back(stored);
}

std::string KeyQueue::TryPop() {
  Key key;
  bool was_full = false;
  {
    std::lock_guard lock(mutex_);
    if (keys_.empty())
      return {};
    // Equality, so the notice comes at the crossing: with a limit of 4 and 6 keys waiting, only
    // the third pop, from 4 to 3, makes room.
    was_full = keys_.size() == limit_;
    key = keys_.front();
    keys_.pop_front();
  }
  // Outside the lock's scope, since a notice that called Full would otherwise lock the mutex
  // twice.
  NoteRoom(was_full);
  if (key.code == 0 && key.scan != 0)
    return ExtendedKey(key.scan);
  return std::string(1, static_cast<char>(key.code));
}

bool KeyQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return keys_.empty();
}

bool KeyQueue::Full() const {
  std::lock_guard lock(mutex_);
  return keys_.size() >= limit_;
}

void KeyQueue::Clear() {
  bool was_full = false;
  {
    std::lock_guard lock(mutex_);
    was_full = keys_.size() >= limit_;
    // Frees the storage of a large paste as well.
    std::deque<Key>().swap(keys_);
  }
  NoteRoom(was_full);
}

void KeyQueue::NoteRoom(bool was_full) const {
  if (was_full && room_notice_)
    room_notice_();
}

}  // namespace host
