#pragma once

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/display.h"
#include "host/file_system.h"
#include "host/host.h"
#include "host/key_queue.h"
#include "host/last_words.h"
#include "host/signal_watch.h"
#include "host/window/window_display.h"
#include "machine/clock.h"

namespace host {

struct SdlVideoLibrary;
class WindowLoop;

// The host of window mode: the screen and the keyboard of an SDL2 window in place of the
// terminal, the POSIX file system and the process's signals. Standard input and output may
// be anything. Closing the window ends the program as SIGHUP does.
class WindowHost final : public Host {
 public:
  struct Options {
    bool fullscreen = false;
  };

  WindowHost(machine::Clock& clock, std::vector<std::string> environment, Options options);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Installs the signal handlers and opens the window. False with a message when there is
  // no display to open it on, SDL2 is missing, or SDL cannot open it.
  bool Start(std::string* error);
  // Closes the window. When the program ends by itself (no signal, window not closed) and
  // printed something after it last waited for a key, those rows stay in the window until a
  // key comes or the window is closed, and go to standard output as plain lines when that
  // is a terminal. Last comes the failure report that KeepFailureReport kept, on standard
  // error. Safe to call more than once.
  void Restore();

  // The window is not on the terminal, so what libraries write on standard error harms no
  // screen: it stays where it goes.
  void QuietStandardError() {}
  // "scribomata: `message`" as a line on standard error: before the program could run, or
  // after Restore.
  void ReportHostFailure(const std::string& message);
  void KeepFailureReport(std::string lines) { failure_report_ = std::move(lines); }

  Display& display() override { return last_words_; }
  KeyQueue& keys() override { return keys_; }
  FileSystem& file_system() override { return file_system_; }
  const std::vector<std::string>& environment() const override { return environment_; }
  std::string ProgramPath() override;
  WaitResult WaitForKey() override;
  WaitResult WaitForMachineTime(std::uint64_t machine_micros, std::uint64_t settle_micros) override;
  int TerminationStatus() const override;
  bool Terminating() const override;

 private:
  void OnKey(const std::string& key);
  void OnClosed();
  // On a thread of its own: sees to the signals, and ends the program once it is to end.
  void WatchSignals();
  // Once the program is to end: gives the main thread a short while to end it the ordinary
  // way, through its waits, then ends the process from here.
  void EndUnlessTheProgramDoes();
  void Notify();
  void StopWatching();
  // Shows the last words until a key comes or the program is to end.
  void HoldLastWords();

  machine::Clock& clock_;
  std::vector<std::string> environment_;
  Options options_;
  KeyQueue keys_;
  FileSystem file_system_;
  const SdlVideoLibrary* sdl_ = nullptr;
  std::unique_ptr<WindowLoop> window_;
  WindowDisplay window_display_;
  LastWords last_words_;
  SignalWatch signals_;
  std::thread signal_thread_;
  int control_fd_ = -1;  // an eventfd that wakes the signal thread
  bool started_ = false;
  std::string failure_report_;

  // What the main thread waits for: keys, signals, the window's close.
  std::mutex mutex_;
  std::condition_variable event_seen_;
  std::uint64_t keys_arrived_ = 0;
  bool ending_ = false;  // Restore has begun: the main thread is ending the program
  bool stop_watching_ = false;
};

}  // namespace host
