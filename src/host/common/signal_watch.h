#pragma once

#include <array>
#include <csignal>
#include <string>

namespace host {

// The process's signals turned into flags for the main thread. The handlers only set a
// flag and write a byte on a pipe that the host's input thread watches; nothing is drawn there.
// One instance at a time: signal dispositions belong to the whole process.
class SignalWatch {
 public:
  SignalWatch() = default;
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Installs the handlers (SIGPIPE is ignored); false with a message on failure.
  bool Install(std::string* error);
  // Puts back the dispositions found at Install.
  void Uninstall();

  // Readable after any signal; the reader drains it.
  int wake_fd() const { return pipe_read_; }

  // The first of SIGHUP, SIGTERM, SIGINT, SIGQUIT that came (0 for none); it stays.
  static int TerminationSignal();
  // A termination that no signal brought (the terminal went away).
  static void NoteTermination(int signal_number);
  static bool TakeResize();
  static bool TakeContinue();
  static bool TakeStop();

 private:
  bool installed_ = false;
  int pipe_read_ = -1;
  int pipe_write_ = -1;
  // SIGPIPE and SIGXFSZ are ignored: a write past a closed reader or past the file size limit
  // then fails with an error the program reports, instead of killing it with text unsaved.
  static constexpr std::array<int, 9> kWatched = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT, SIGWINCH,
                                                  SIGCONT, SIGTSTP, SIGPIPE, SIGXFSZ};
  std::array<struct sigaction, kWatched.size()> saved_ = {};
};

}  // namespace host
