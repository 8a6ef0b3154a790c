// Builds the emulated machine and the host (the terminal, or a window), runs the program's
// start-up on them, and ends with the status its end gives.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/startup.h"
#include "host/audio/audio_output.h"
#include "host/seam/exit_status.h"
#include "host/seam/host.h"
#include "host/terminal/terminal_host.h"
#include "host/window/window_host.h"
#include "machine/blaster_environment.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "options.h"
#include "services/program_end.h"
#include "services/runtime.h"
#include "text_out.h"

extern char** environ;

namespace {

using host::ExitStatus;
using host::StatusCode;

// Copies the process's environment, lets EnvironmentWithBlaster adjust the copy for the chosen
// card, and moves it into the host. The process's own environ is left as it was.
std::unique_ptr<host::Host> MakeHost(const command_line::Options& options, machine::Clock& clock) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  environment = machine::EnvironmentWithBlaster(std::move(environment), options.card);
  if (options.window) {
    const host::WindowHost::Options window{options.fullscreen, options.square_dots};
    return std::make_unique<host::WindowHost>(clock, std::move(environment), window);
  }
  return std::make_unique<host::TerminalHost>(clock, std::move(environment));
}

int Run(host::Host& host, machine::Clock& clock, const command_line::Options& options) {
  host.QuietStandardError();
  std::string error;
  // The audio output is declared before the machine and so is destroyed after it: a sound card
  // that goes with a transfer still running retracts and ends its sound on this sink.
  auto audio = host::OpenAudioOutput(options.audio, &error);
  if (!audio) {
    host.ReportHostFailure(error);
    return StatusCode(ExitStatus::kHostFailure);
  }
  machine::Machine machine(clock, *audio, options.card);
  if (!host.Start(&error)) {
    host.ReportHostFailure(error);
    return StatusCode(ExitStatus::kHostFailure);
  }

  // Declared outside the block because its messages and status are needed after the Runtime is
  // gone.
  services::ProgramOutcome outcome;
  {
    services::Runtime rt(host, machine);
    outcome = services::RunProgram(rt, [&](services::Runtime& program) {
      console::StartUp(program, {options.clip_dir, options.own_clip_dir});
    });
    // The report is handed over before Restore, and Restore runs while the Runtime still exists.
    if (!outcome.failure_report.empty())
      host.KeepFailureReport(outcome.failure_report);
    host.Restore();
  }
  // After the program's screen is gone: on the one the user is left with.
  for (const std::string& message : outcome.messages)
    host.ReportHostFailure(message);
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  command_line::Options options;
  if (const auto parsed = command_line::ParseOptions(argc, argv, &options);
      parsed.outcome != command_line::ParseResult::Outcome::kRun) {
    // Text the user asked for goes to standard output with success; a complaint goes to standard
    // error with the usage status.
    const bool asked = parsed.outcome == command_line::ParseResult::Outcome::kExit;
    std::fputs(parsed.text.c_str(), asked ? stdout : stderr);
    return StatusCode(asked ? ExitStatus::kSuccess : ExitStatus::kUsage);
  }

  // Writing the transcript as text needs no clock, host or machine, so it ends here before any is
  // built.
  if (options.text_out)
    return text_out::WriteTranscriptText(*options.text_out);
  // Host and machine are given this one clock, and it outlives both.
  machine::RealClock clock;
  const std::unique_ptr<host::Host> host = MakeHost(options, clock);
  return Run(*host, clock, options);
}
