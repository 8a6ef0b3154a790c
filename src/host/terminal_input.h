#pragma once

#include <functional>
#include <string>
#include <thread>

#include "host/key_decoder.h"

namespace host {

// The keys the terminal's description names, where they differ from the common forms.
void AddTerminfoKeys(int terminal_fd, KeyDecoder* decoder);

// Reads the terminal on a thread of its own, so that keys are decoded as they arrive while
// the program is busy. It never touches the screen.
class TerminalInput {
 public:
  struct Callbacks {
    std::function<void(std::string)> key;  // a decoded key
    std::function<void()> signal;          // the signal pipe was written
    std::function<void()> closed;          // the terminal went away
  };

  // `wake_fd` becomes readable when a signal came.
  TerminalInput(int input_fd, int wake_fd, KeyDecoder decoder, Callbacks callbacks);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  bool Start(std::string* error);
  // Ends the thread and waits for it.
  void Stop();

 private:
  void Run();
  void Deliver(const std::vector<std::string>& keys);

  int input_fd_;
  int wake_fd_;
  int stop_read_ = -1;
  int stop_write_ = -1;
  KeyDecoder decoder_;
  Callbacks callbacks_;
  std::thread thread_;
};

}  // namespace host
