#pragma once

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common/host_base.h"
#include "host/window/window_display.h"
#include "machine/clock.h"

namespace host {

struct SdlVideoLibrary;
class WindowLoop;

// The host of window mode: the screen and the keyboard of an SDL2 window in place of the
// terminal, the POSIX file system and the process's signals. Standard input and output may
// be anything. Closing the window ends the program as SIGHUP does.
class WindowHost final : public HostBase {
 public:
  struct Options {
    bool fullscreen = false;
    bool square_dots = false;  // else the 4:3 shape of a VGA monitor
  };

  WindowHost(machine::Clock& clock, std::vector<std::string> environment, Options options);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  WaitResult WaitForKey() override;
  WaitResult WaitForMachineTime(std::uint64_t machine_micros, std::uint64_t settle_micros) override;

 private:
  // Opens the window. False with a message when there is no display to open it on, SDL2
  // is missing, SDL cannot open it, or SDL found only a driver that shows nothing. What
  // libraries write on standard error goes nowhere, as in the terminal (QuietStandardError).
  bool OpenFrontEnd(std::string* error) override;
  // Closes the window. When the program ends by itself (no signal, window not closed) and
  // printed something after it last waited for a key, those rows stay in the window until a
  // key comes or the window is closed, and go to standard output as plain lines when that
  // is a terminal.
  void CloseFrontEnd() override;

  void OnKey(const std::string& key);
  void OnClosed();
  // On a thread of its own: sees to the signals, and ends the program once it is to end.
  void WatchSignals();
  void Notify();
  void StopWatching();
  // Shows the last words until a key comes or the program is to end.
  void HoldLastWords();

  Options options_;
  const SdlVideoLibrary* sdl_ = nullptr;
  std::unique_ptr<WindowLoop> window_;
  WindowDisplay window_display_;
  std::thread signal_thread_;
  int control_fd_ = -1;  // an eventfd that wakes the signal thread

  // What the main thread waits for: keys, signals, the window's close.
  std::mutex mutex_;
  std::condition_variable event_seen_;
  std::uint64_t keys_arrived_ = 0;
  bool stop_watching_ = false;
};

}  // namespace host
