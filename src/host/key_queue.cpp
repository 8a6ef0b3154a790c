/*
 * Passes keys between threads under one mutex; the condition variable wakes a waiter when a key
 * comes or Wake sets its flag.
 */
#include "host/key_queue.h"

namespace host {

void KeyQueue::Push(std::string key) {
  {
    std::lock_guard lock(mutex_);
    keys_.push_back(std::move(key));
  }
  ready_.notify_all();
}

std::string KeyQueue::TryPop() {
  std::lock_guard lock(mutex_);
  if (keys_.empty())
    return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool KeyQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return keys_.empty();
}

std::size_t KeyQueue::Size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

void KeyQueue::Clear() {
  std::lock_guard lock(mutex_);
  keys_.clear();
}

void KeyQueue::WaitNonEmpty() {
  std::unique_lock lock(mutex_);
  // The flag outlasts the call, so a Wake that comes before the wait still ends it.
  ready_.wait(lock, [this] { return !keys_.empty() || woken_; });
  // Cleared even when a key ended the wait.
  woken_ = false;
}

void KeyQueue::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  ready_.notify_all();
}

}  // namespace host
