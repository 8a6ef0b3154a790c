// The real program on transcripts too large to hold: it reads them in chunks and keeps only
// a sparse index of their lines, so viewing 100 MB keeps its peak memory within the budget of
// a run without audio.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kTitle = "<< Scribomata >>";
constexpr const char* kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
constexpr const char* kViewerStatus =
    "Press R to reset, C to append, ESC to exit, Up/Down to scroll";
constexpr const char* kTranscript = "PRINTCOL.TXT";

constexpr std::uint64_t kKiBPerMiB = 1024;
// The budget of a run with --audio=none.
constexpr std::uint64_t kPeakMemoryBudgetKiB = 4 * kKiBPerMiB;
// 80 characters and CR LF each: 105 MB.
constexpr int kLines = 1'280'000;
constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kWriteChunkBytes = 1 << 20;
constexpr int kLastTextRow = 23;
constexpr int kPageLines = 21;
// The wait for one pass over the whole file, generous for a sanitizer build.
constexpr Millis kPassTimeout{180'000};
// Long enough for the program to have taken the key and begun to read.
constexpr Millis kLoadStarted{500};
constexpr Millis kSignalEndLimit{1000};
constexpr int kSignalStatusBase = 128;

// "line n" filled with dots to a full row.
std::string NumberedLine(int n) {
  std::string line = "line " + std::to_string(n);
  line.append(kLineWidth - line.size(), '.');
  return line;
}

void WriteTranscript(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk = "COLOR 11";
  for (int n = 1; n <= kLines; ++n) {
    chunk += "\r\n" + NumberedLine(n);
    if (chunk.size() >= kWriteChunkBytes) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// A field of /proc/PID/status given in KiB ("VmHWM", "RssAnon").
std::optional<std::uint64_t> StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    if (fields >> name >> kib && name == field + ":")
      return kib;
  }
  return std::nullopt;
}

// VmHWM: the peak resident set.
std::optional<std::uint64_t> PeakResidentKiB(pid_t pid) {
  return StatusField(pid, "VmHWM");
}

// A sanitizer keeps freed memory back from reuse; without that, what the program allocates
// per line would pile up in its quarantine and hide what the program itself holds.
std::vector<std::string> SanitizerEnvironment() {
  if (!kSanitized)
    return {};
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? std::string(inherited) + ":" : std::string();
  return {"ASAN_OPTIONS=" + options + "quarantine_size_mb=0"};
}

TEST(LargeTranscriptE2eTest, ViewsAHundredMegabytesWithinTheMemoryBudget) {
  TempDirectory dir;
  WriteTranscript(dir.path() / kTranscript);
  const std::uintmax_t size = std::filesystem::file_size(dir.path() / kTranscript);

  PtySession session;
  ASSERT_TRUE(
      session.Start(ProgramOptions({"--audio=none"}, SanitizerEnvironment(), dir.path().string())))
      << session.error();
  ASSERT_TRUE(session.WaitForText(2, kMenuStatus)) << session.ScreenText();
  const std::optional<std::uint64_t> at_menu = PeakResidentKiB(session.pid());
  ASSERT_TRUE(at_menu);

  session.Send("L");
  ASSERT_TRUE(session.WaitFor(
      [&] {
        return session.RowText(2).starts_with(kViewerStatus) &&
               session.RowText(kLastTextRow).starts_with(NumberedLine(kLines));
      },
      kPassTimeout))
      << session.ScreenText();
  // Each step shows its window under the header drawn again.
  const auto window_ends_at = [&](int line) {
    return [&session, line] {
      return session.RowText(kLastTextRow).starts_with(NumberedLine(line)) &&
             session.RowText(1).starts_with(std::string(kTitle) + " ") &&
             session.RowText(1).find("STOP") == std::string::npos &&
             session.RowText(2).starts_with(kViewerStatus);
    };
  };
  const struct {
    std::string key;
    int last_line;
  } steps[] = {{std::string(keys::kUp), kLines - 1},
               {std::string(keys::kDown), kLines},
               {"B", kPageLines},
               {"E", kLines},
               {std::string(keys::kUp), kLines - 1}};
  for (const auto& step : steps) {
    session.Send(step.key);
    ASSERT_TRUE(session.WaitFor(window_ends_at(step.last_line), kPassTimeout))
        << session.ScreenText();
  }

  const std::optional<std::uint64_t> peak = PeakResidentKiB(session.pid());
  ASSERT_TRUE(peak);
  // Holding the file would add 100 MB here.
  EXPECT_LT(*peak - *at_menu, kPeakMemoryBudgetKiB)
      << "VmHWM " << *at_menu << " KiB at the menu, " << *peak << " KiB after viewing";
  // A sanitizer's own memory dwarfs the budget: the whole figure counts only without one.
  if (!kSanitized) {
    EXPECT_LT(*peak, kPeakMemoryBudgetKiB)
        << "VmHWM " << *peak << " KiB after viewing (" << *at_menu << " KiB at the menu; "
        << StatusField(session.pid(), "RssAnon").value_or(0) << " KiB anonymous, "
        << StatusField(session.pid(), "RssFile").value_or(0) << " KiB mapped files now)";
  }

  session.Send(keys::kEsc);
  EXPECT_EQ(session.WaitExit(), Exited(0));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / kTranscript), size) << "viewing writes nothing";
}

// A transcript that no load can finish (here a terabyte of zeros, a sparse file that takes
// no room) keeps the load busy for good; a termination signal must still end the program
// and give the terminal back.
TEST(LargeTranscriptE2eTest, TerminateEndsTheLoadOfATranscriptWithoutEnd) {
  constexpr std::uintmax_t kTerabyte = std::uintmax_t{1} << 40;
  TempDirectory dir;
  dir.WriteFile(kTranscript, "COLOR 7\r\n");
  std::error_code error;
  std::filesystem::resize_file(dir.path() / kTranscript, kTerabyte, error);
  if (error)
    GTEST_SKIP() << "this file system holds no sparse terabyte: " << error.message();

  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--audio=none"}, {}, dir.path().string())))
      << session.error();
  ASSERT_TRUE(session.WaitForText(2, kMenuStatus)) << session.ScreenText();
  session.Send("L");
  session.Pump(kLoadStarted);
  ASSERT_TRUE(session.Kill(SIGTERM));

  const std::optional<ProcessEnd> end = session.WaitExit(kSignalEndLimit);
  ASSERT_TRUE(end) << "still running " << kSignalEndLimit.count() << " ms after the signal";
  EXPECT_TRUE(*end == KilledBy(SIGTERM) || *end == Exited(kSignalStatusBase + SIGTERM))
      << ::testing::PrintToString(*end);
  EXPECT_TRUE(session.RestorationProblems().empty());
}

}  // namespace
}  // namespace testing_support
