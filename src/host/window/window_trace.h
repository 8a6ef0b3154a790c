#pragma once

#include <cstdint>

namespace host {

// A record of when keys came in and frames went out, for the window benchmark: with
// SCRIBOMATA_WINDOW_TRACE=FILE in the environment, each key read from the window appends
// "key NANOSECONDS" to FILE, each frame presented with what the program drew "frame
// NANOSECONDS", and each presented for the blinking alone "blink NANOSECONDS"
// (CLOCK_MONOTONIC). Without it nothing is written. Used from the window's thread only.
class WindowTrace {
 public:
  WindowTrace();
  ~WindowTrace();
  WindowTrace(const WindowTrace&) = delete;
  WindowTrace& operator=(const WindowTrace&) = delete;

  void Key() { Note("key"); }
  void Present(bool program_frame) { Note(program_frame ? "frame" : "blink"); }

  static constexpr const char* kVariable = "SCRIBOMATA_WINDOW_TRACE";

 private:
  void Note(const char* what);

  int fd_ = -1;
};

}  // namespace host
