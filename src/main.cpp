// Builds the emulated machine and the host (the terminal, or a window), runs the program's
// start-up, and reports a failure that no error trap caught.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/startup.h"
#include "host/audio/audio_output.h"
#include "host/terminal/terminal_host.h"
#include "host/window/window_host.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "options.h"
#include "services/runtime.h"
#include "services/service_error.h"
#include "services/system.h"

extern char** environ;

namespace {

constexpr int kHostFailureStatus = 1;
constexpr int kUncaughtFailureStatus = 255;

std::string HexText(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// The environment as a PC's start-up files would leave it: BLASTER describes the card when
// the user has not set it.
std::vector<std::string> MachineEnvironment(const std::optional<machine::CardConfig>& card) {
  std::vector<std::string> entries;
  bool has_blaster = false;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
    if (std::strncmp(*entry, "BLASTER=", 8) == 0)
      has_blaster = true;
  }
  if (!has_blaster && card) {
    entries.push_back("BLASTER=A" + HexText(card->base_port) + " I5 D" +
                      std::to_string(card->dma_channel) + " T3");
  }
  return entries;
}

// The program on either host: both start, restore and report alike.
template <typename HostType>
int RunOn(HostType& host, machine::Clock& clock, const command_line::Options& options) {
  host.QuietStandardError();
  std::string error;
  auto audio = host::OpenAudioOutput(options.audio, &error);
  if (!audio) {
    host.ReportHostFailure(error);
    return kHostFailureStatus;
  }
  machine::Machine machine(clock, *audio, options.card);
  if (!host.Start(&error)) {
    host.ReportHostFailure(error);
    return kHostFailureStatus;
  }

  services::ProgramOutcome outcome;
  {
    services::Runtime rt(host, machine);
    int status = 0;
    try {
      console::StartUp(rt, options.clip_dir);
    } catch (const services::ProgramEnd& end) {
      status = end.status();
    } catch (const services::ServiceError& failure) {
      try {
        status = services::ReportUncaughtFailure(rt, failure);
      } catch (const services::ProgramEnd&) {
        status = kUncaughtFailureStatus;
      }
      host.KeepFailureReport(services::UncaughtFailureLines(failure));
    }
    outcome = services::CloseFilesAtEnd(rt, status);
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
    const bool asked = parsed.outcome == command_line::ParseResult::Outcome::kExit;
    std::fputs(parsed.text.c_str(), asked ? stdout : stderr);
    return asked ? 0 : command_line::kUsageStatus;
  }

  machine::RealClock clock;
  if (options.window) {
    host::WindowHost host(clock, MachineEnvironment(options.card),
                          {.fullscreen = options.fullscreen});
    return RunOn(host, clock, options);
  }
  host::TerminalHost host(clock, MachineEnvironment(options.card));
  return RunOn(host, clock, options);
}
