// Builds the emulated machine and the terminal host, runs the program's start-up, and
// reports a failure that no error trap caught.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "services/runtime.h"
#include "services/service_error.h"
#include "services/system.h"
#include "console/startup.h"
#include "host/audio/audio_output.h"
#include "host/terminal/terminal_host.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "options.h"

extern char** environ;

namespace {

constexpr int kHostFailureStatus = 1;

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

// Libraries (the audio back ends among them) write on standard error when they find no
// device; the program promises silence then, and while the screen is the program's nothing
// may reach the terminal that way. The program's own last words go to the saved descriptor.
int QuietStandardError() {
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null_fd < 0)
    return STDERR_FILENO;
  dup2(null_fd, STDERR_FILENO);
  close(null_fd);
  return saved;
}

bool SameFile(int fd, int other_fd) {
  struct stat one = {};
  struct stat other = {};
  return fstat(fd, &one) == 0 && fstat(other_fd, &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      return;
    done += static_cast<std::size_t>(n);
  }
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

  std::string error;
  const int report_fd = QuietStandardError();
  auto audio = host::OpenAudioOutput(options.audio, &error);
  if (!audio) {
    WriteAll(report_fd, "scribomata: " + error + "\n");
    return kHostFailureStatus;
  }

  machine::RealClock clock;
  machine::Machine machine(clock, *audio, options.card);
  host::TerminalHost host(clock, MachineEnvironment(options.card));
  if (!host.Start(&error)) {
    WriteAll(report_fd, "scribomata: " + error + "\n");
    return kHostFailureStatus;
  }

  int status = 0;
  std::string report;
  bool report_on_terminal = false;
  {
    services::Runtime rt(host, machine);
    try {
      console::StartUp(rt);
    } catch (const services::ProgramEnd& end) {
      status = end.status();
    } catch (const services::ServiceError& failure) {
      report = std::string(failure.what()) + " in module " + failure.module() +
               "\nPress any key to return to system\n";
      try {
        status = services::ReportUncaughtFailure(rt, failure);
      } catch (const services::ProgramEnd&) {
        status = 255;
      }
      // Before the whole screen is taken the report is printed as plain lines.
      report_on_terminal = !rt.screen.TakenOver();
    }
    rt.files.CloseAllFiles();
    host.Restore();
  }
  if (!report.empty() && !(report_on_terminal && SameFile(report_fd, STDOUT_FILENO)))
    WriteAll(report_fd, report);
  return status;
}
