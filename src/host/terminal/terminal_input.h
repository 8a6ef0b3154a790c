#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_caps.h"

namespace host {

// The keys the terminal's description names, where they differ from the common forms.
void AddTerminfoKeys(const TerminalCaps& caps, KeyDecoder* decoder);

// Reads the terminal on a thread of its own, so that keys are decoded as they arrive while
// the program is busy. While the program waits for a key, its own thread reads instead
// (AwaitKeys): a key then reaches it without waking a second thread first.
//
// Nothing is handed over between the two. Each waits on the terminal in an epoll set of its
// own in which the terminal is exclusive, and the waiter's set is attached first: the kernel
// offers each arrival to the first such set that has a thread asleep in it, so the waiter
// gets it while it waits and the input thread otherwise, and the other sleeps on. Whoever
// wakes reads, with the mutex held, so one decoder sees every byte, in order, at the time it
// came. As the other thread may have read the bytes that woke this one, a thread reads only
// if no read happened since it went to sleep (reads_); otherwise it looks again, and the
// level-triggered sets report what is still there. It never touches the screen.
//
// Only rare cases ring the other thread: keys the input thread decoded while the program
// waits (bytes that came while the waiter was not asleep), a byte still held back when a
// wait ends (the thread's clock must resolve it), the end of the terminal, a queue that has
// room again.
class TerminalInput {
 public:
  struct Callbacks {
    std::function<void(std::string)> key;  // a decoded key
    std::function<void()> signal;          // the signal pipe was written
    std::function<void()> closed;          // the terminal went away (on the input thread)
    // Whether the keys' queue takes more: while it does not, the input thread leaves the
    // terminal unread until RoomAgain. None: it always does.
    std::function<bool()> room;
    // The arrival time of bytes, in microseconds of a steady clock. None: the system's.
    std::function<std::int64_t()> now_micros;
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
  // delivered, by either thread, Wake was called or the terminal went away. `keys_waiting`
  // tells whether keys delivered before are still unused; then it returns at once.
  Awaited AwaitKeys(const std::function<bool()>& keys_waiting = {});
  // From any thread: ends the AwaitKeys in progress, or the next one when none is.
  void Wake();
  // From any thread: the queue that was full takes keys again.
  void RoomAgain();

 private:
  // How the input thread's set watches the terminal.
  enum class Listening { kNone, kHangUps, kInput };

  void Run();
  void RingThread();
  // On the input thread: makes its set watch the terminal as `wanted`.
  void Listen(Listening wanted);
  bool HasRoom() const;
  std::int64_t NowMicros() const;
  // With the mutex held: reads once when `read` (bytes wait and nobody took them since), or
  // resolves a byte held back whose time is up; delivers the keys. True when it delivered.
  bool Take(bool read);
  // With the mutex held, on the input thread: what its set reported. Nothing while the queue
  // is full, unless the terminal `hung_up`: then it is read to its end.
  bool TakeForThread(bool readable, bool hung_up, std::uint64_t reads_seen);
  // While the terminal is left unread the decoder's time stands still: bytes that wait in
  // the terminal meanwhile still follow those before them at once, as they were sent.
  void Pause();
  void Unpause();
  std::int64_t DecoderMicros() const;
  // Milliseconds until the decoder wants to resolve a held-back byte; -1 for none.
  int DecoderTimeoutMillis() const;

  int input_fd_;
  int wake_fd_;
  Callbacks callbacks_;
  std::string setup_error_;
  int waiter_epoll_ = -1;  // the terminal and the waiter's bell
  int waiter_bell_ = -1;   // Wake, or keys the input thread delivered during a wait
  int thread_epoll_ = -1;  // the terminal, the signal pipe and the thread's bell
  int thread_bell_ = -1;   // Stop, room, a held-back byte or the end after a wait
  Listening listening_ = Listening::kNone;  // the input thread's alone
  std::atomic<bool> wake_asked_{false};
  std::thread thread_;

  mutable std::mutex mutex_;
  KeyDecoder decoder_;
  std::uint64_t reads_ = 0;      // reads of the terminal so far
  std::uint64_t delivered_ = 0;  // deliveries of keys so far
  bool awaiting_ = false;        // the program's thread is in AwaitKeys
  bool stopping_ = false;
  bool input_ended_ = false;
  bool paused_ = false;  // the queue was full: the terminal is left unread
  std::int64_t paused_since_micros_ = 0;
  std::int64_t paused_micros_ = 0;  // all pauses so far
  std::vector<std::string> decoded_;
};

}  // namespace host
