// The real program when the disk fails it at its very end: the last close of the transcript,
// after a signal, cannot sync it. The program still gives the terminal back and says so on
// the normal screen, where the user is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "e2e/shims/failing_sync.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr int kSignalStatusBase = 128;
constexpr const char* kUnsavedMessage =
    "scribomata: PRINTCOL.TXT could not be written to disk: Device I/O error";

// The program with fsync failing once `disk_fails` exists. The shim comes before the
// sanitizers' runtime, which would refuse to start otherwise.
PtyOptions OnAFailingDisk(const fs::path& work, const fs::path& disk_fails) {
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  std::string asan = std::string("ASAN_OPTIONS=") + (asan_options != nullptr ? asan_options : "");
  if (asan_options != nullptr && *asan_options != '\0')
    asan += ":";
  asan += "verify_asan_link_order=0";
  return ProgramOptions({"--audio=none"},
                        {std::string("LD_PRELOAD=") + SCRIBOMATA_FAILING_SYNC_SHIM,
                         std::string(kFailingSyncVariable) + "=" + disk_fails.string(), asan},
                        work.string());
}

struct SignalCase {
  const char* name;
  int signal;
  bool during_cue;  // the return cue after an Enter plays, rather than a key being awaited
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class LastCloseE2eTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

TEST_P(LastCloseE2eTest, FailedSyncAfterASignalIsToldOnTheNormalScreen) {
  const SignalCase& c = GetParam();
  const fs::path work = dir_.path() / "work";
  fs::create_directory(work);
  const fs::path disk_fails = dir_.path() / "disk-fails";
  ASSERT_TRUE(session_.Start(OnAFailingDisk(work, disk_fails))) << session_.error();
  ASSERT_TRUE(Shows(session_, ColourMenu()));
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
  const std::string keys = c.during_cue ? "ab\r" : "ab";
  session_.Send(keys);
  // Each line end has been synced by the time its mark shows.
  ASSERT_TRUE(Shows(session_, c.during_cue ? ExpectedScreen().Row(4, "ab").Row(5, "_")
                                           : ExpectedScreen().Row(4, "ab_")));

  dir_.WriteFile("disk-fails", "");
  ASSERT_TRUE(session_.Kill(c.signal));
  EXPECT_EQ(session_.WaitExit(), Exited(kSignalStatusBase + c.signal)) << session_.ScreenText();
  EXPECT_FALSE(session_.alternate_screen());
  EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
  EXPECT_EQ(session_.RowText(1), Padded(kPrompt)) << session_.ScreenText();
  EXPECT_EQ(session_.RowText(2), Padded(kUnsavedMessage)) << session_.ScreenText();
  EXPECT_EQ(session_.CursorRow(), 3);
  // Every write reached the system; only the disk may not hold it.
  EXPECT_EQ(ReadWhole(work / kTranscript), kColourLine + AsTranscript(keys));
}

INSTANTIATE_TEST_SUITE_P(Signals, LastCloseE2eTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"InterruptDuringACue", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace testing_support
