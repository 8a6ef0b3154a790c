#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/key_decoder.h"

namespace host {

// The keys the terminal's description names, where they differ from the common forms.
void AddTerminfoKeys(int terminal_fd, KeyDecoder* decoder);

// Reads the terminal on a thread of its own, so that keys are decoded as they arrive while
// the program is busy. While the program waits for a key, its own thread reads instead
// (AwaitKeys): a key then reaches it without waking a second thread first. Either way one
// decoder sees every byte, in order, at the time it came. It never touches the screen.
class TerminalInput {
 public:
  struct Callbacks {
    std::function<void(std::string)> key;  // a decoded key
    std::function<void()> signal;          // the signal pipe was written
    std::function<void()> closed;          // the terminal went away (on the input thread)
    // Whether the keys' queue takes more: while it does not, the input thread leaves the
    // terminal unread until RoomAgain. None: it always does.
    std::function<bool()> room;
  };

  enum class Awaited {
    kKeys,    // at least one key was delivered
    kWoken,   // Wake was called
    kClosed,  // the terminal went away; the input thread reports it as well
  };

  // `wake_fd` becomes readable when a signal came.
  TerminalInput(int input_fd, int wake_fd, KeyDecoder decoder, Callbacks callbacks);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  bool Start(std::string* error);
  // Ends the thread and waits for it.
  void Stop();

  // On the one thread that waits for keys: reads and decodes the terminal until a key was
  // delivered, Wake was called or the terminal went away. `keys_waiting` tells whether the
  // input thread has delivered keys that are still unused; then it returns at once. The
  // input thread reads again as soon as it returns.
  Awaited AwaitKeys(const std::function<bool()>& keys_waiting = {});
  // From any thread: ends the AwaitKeys in progress, or the next one when none is.
  void Wake();
  // From any thread: the queue that was full takes keys again.
  void RoomAgain();

 private:
  enum class Reader { kThread, kWaiter };
  enum class Outcome { kNothing, kKeys, kClosed };

  void Run();
  static bool Watch(int epoll_fd, int fd, std::uint32_t events);
  bool HasRoom() const;
  // Reads what poll found on the terminal, or resolves a lone Esc whose time is up, and
  // delivers the keys; with the mutex held.
  Outcome TakeInput(short input_events);
  // On the input thread, with the mutex held: all that waits on the terminal, or a lone Esc;
  // nothing while the queue is full, unless the terminal `hung_up`.
  void TakeWaitingInput(bool hung_up);
  // While the terminal is left unread the decoder's time stands still: bytes that wait in
  // the terminal meanwhile still follow those before them at once, as they were sent.
  void Pause();
  void Unpause();
  std::int64_t DecoderMicros() const;
  // Makes the waiter the reader; true when `keys_waiting` says there is no need to read.
  bool TakeOver(const std::function<bool()>& keys_waiting);
  void HandBack();
  // Milliseconds until the decoder wants to resolve a held-back byte; -1 for none.
  int DecoderTimeoutMillis() const;

  int input_fd_;
  int wake_fd_;
  int stop_read_ = -1;
  int stop_write_ = -1;
  int work_fd_ = -1;  // wakes the input thread when its turn comes back with work, or room
  int waiter_wake_fd_ = -1;
  Callbacks callbacks_;
  std::thread thread_;

  // Only the reader reads the terminal, with the mutex held.
  mutable std::mutex mutex_;
  KeyDecoder decoder_;
  Reader reader_ = Reader::kThread;
  std::atomic<bool> waiter_reads_{false};  // reader_ is the waiter; read without the mutex
  bool input_ended_ = false;
  bool paused_ = false;        // the queue was full: the terminal is left unread
  bool input_watched_ = true;  // the input thread's epoll hears of bytes on the terminal
  std::int64_t paused_since_micros_ = 0;
  std::int64_t paused_micros_ = 0;  // all pauses so far
  std::vector<std::string> decoded_;
};

}  // namespace host
