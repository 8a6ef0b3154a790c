// The program's side of the terminal host's tests: a process of its own on the
// pseudo-terminal that the test holds, started fresh (curses keeps state across a fork that
// would not be there in the product, where it starts once). Its lines of report go to the
// descriptor it is given.
#include "host/terminal/child/terminal_host_child.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/seam/key_queue.h"
#include "host/terminal/terminal_host.h"
#include "machine/clock.h"
#include "support/fake_frame.h"

namespace host {
namespace {

constexpr int kUsageStatus = 2;
constexpr auto kBusyWork = std::chrono::milliseconds(1);
// Far longer than the rest of a paste takes to come.
constexpr auto kMostTaking = std::chrono::seconds(10);

void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t ignored = write(fd, text.data(), text.size());
}

std::string Hex(const std::string& key) {
  std::string out;
  char byte[4];
  for (const unsigned char c : key) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
  }
  return out;
}

// Shows the start-up line and then the full screen, and reports what comes.
int RunProgram(TerminalHost& terminal, FakeFrame& frame, machine::Clock& clock, int report_fd) {
  terminal.display().Changed(frame);
  frame.taken_over = true;
  frame.PutText(1, 1, "Full screen");
  frame.cursor_row = 3;
  terminal.display().Present(frame);
  Report(report_fd, "ready");

  std::string keys;
  for (int count = 0; count < 4;) {
    if (terminal.WaitForKey() != WaitResult::kReady) {
      Report(report_fd, "terminated early");
      return 1;
    }
    for (std::string key = terminal.keys().TryPop(); !key.empty(); key = terminal.keys().TryPop()) {
      keys += Hex(key) + " ";
      ++count;
    }
  }
  Report(report_fd, "keys " + keys);

  // Across a stop: waits for one more key.
  while (terminal.keys().Empty()) {
    if (terminal.WaitForKey() != WaitResult::kReady)
      return 1;
  }
  Report(report_fd, "after stop " + Hex(terminal.keys().TryPop()));

  Report(report_fd, "waiting");
  const WaitResult result =
      terminal.WaitForMachineTime(clock.NowMicros() + 60'000'000, clock.NowMicros() + 60'000'000);
  Report(report_fd, std::string(result == WaitResult::kTerminate ? "terminate " : "ready ") +
                        std::to_string(terminal.TerminationStatus()));
  terminal.Restore();
  return 0;
}

// A program busy while keys pile up: the queue fills and the input thread leaves the rest
// in the terminal. At the test's word it takes the keys between its own work, never waiting
// for one: only the queue's notice of room can bring the rest.
int RunQueueProgram(TerminalHost& terminal, FakeFrame& frame, int report_fd, int command_fd) {
  terminal.display().Present(frame);
  Report(report_fd, "ready");
  while (!terminal.keys().Full())
    std::this_thread::sleep_for(kBusyWork);
  Report(report_fd, "full");
  char word = 0;
  if (read(command_fd, &word, 1) != 1) {
    Report(report_fd, "no word");
    return 1;
  }
  const std::size_t expected = KeyQueue::kDefaultLimit + child_program::kBeyondTheQueue;
  const auto give_up = std::chrono::steady_clock::now() + kMostTaking;
  std::string keys;
  while (keys.size() < expected && std::chrono::steady_clock::now() < give_up) {
    for (std::string key = terminal.keys().TryPop(); !key.empty(); key = terminal.keys().TryPop())
      keys += key;
    std::this_thread::sleep_for(kBusyWork);
  }
  Report(report_fd, "keys " + keys);
  terminal.Restore();
  return 0;
}

// A program that never waits once it is under way, as when it prints a transcript without
// end.
int RunBusyProgram(TerminalHost& terminal, FakeFrame& frame, bool full_screen, int report_fd) {
  frame.taken_over = full_screen;
  terminal.display().Present(frame);
  std::uint64_t n = 0;
  const auto step = [&] {
    frame.PutText(2, 1, full_screen ? "frame " + std::to_string(n++) : child_program::kOwedLine);
    terminal.display().Changed(frame);
  };
  // One step before the word, so that the line owed is there whenever the test ends the
  // program, however long a loaded machine keeps this thread from running after it.
  step();
  Report(report_fd, "ready");
  for (;;)
    step();
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  using namespace host;
  if (argc != 4)
    return kUsageStatus;
  const std::string mode = argv[1];
  const bool busy = mode == child_program::kBusyScreenMode || mode == child_program::kBusyLineMode;
  const bool queue = mode == child_program::kQueueMode;
  if (mode != child_program::kProgramMode && !busy && !queue)
    return kUsageStatus;
  const int report_fd = std::atoi(argv[2]);
  const int command_fd = std::atoi(argv[3]);

  machine::RealClock clock;
  TerminalHost terminal(clock, {});
  std::string error;
  if (!terminal.Start(&error)) {
    Report(report_fd, "start failed: " + error);
    return 1;
  }
  FakeFrame frame;
  frame.PutText(1, 1, "Starting up");
  frame.cursor_row = 2;
  if (busy)
    return RunBusyProgram(terminal, frame, mode == child_program::kBusyScreenMode, report_fd);
  if (queue)
    return RunQueueProgram(terminal, frame, report_fd, command_fd);
  return RunProgram(terminal, frame, clock, report_fd);
}
