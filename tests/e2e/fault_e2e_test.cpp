// The real program in a terminal when its life is cut short: killed at random moments while
// typing, its terminal closed, told to end. Every character it has shown must be on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The typed text that reached the screen, Enter as CR LF: the rows from the first typed one,
// without the cursor mark behind the last character.
std::string EchoedText(const PtySession& session) {
  std::vector<std::string> lines;
  for (int row = kFirstTypedRow; row <= kLastPrintRow; ++row) {
    std::string line = session.RowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  if (!lines.empty() && lines.back().ends_with('_'))
    lines.back().pop_back();
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += (i == 0 ? "" : "\r\n") + lines[i];
  return text;
}

constexpr int kKillRuns = 200;
constexpr int kKillWorkers = 4;
constexpr int kKillMaxDelayMs = 300;
constexpr std::size_t kKeysPerRun = 16;
constexpr const char* kSeedVariable = "SCRIBOMATA_KILL_SEED";
constexpr int kKillFailuresShown = 5;

// Letters and digits, with an Enter now and then (the first key included).
std::string RandomKeys(std::mt19937& rng) {
  static constexpr std::string_view kKeys = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kKeys.size() - 1);
  std::bernoulli_distribution enter(1.0 / 8);
  std::string keys;
  while (keys.size() < kKeysPerRun)
    keys.push_back(enter(rng) ? '\r' : kKeys[pick(rng)]);
  return keys;
}

struct KillOutcome {
  std::string failure;  // empty when the transcript held what it must
  bool echoed = false;  // some typed text had reached the screen
};

// Types a random text into a new transcript without waiting for its echo, kills the program
// after a random delay and compares the transcript with the screen.
KillOutcome KillWhileTyping(const fs::path& directory, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::string keys = RandomKeys(rng);
  const Millis delay{std::uniform_int_distribution<int>(0, kKillMaxDelayMs)(rng)};
  KillOutcome outcome;
  PtySession session;
  if (!session.Start(ProgramOptions({"--audio=none"}, {}, directory.string()))) {
    outcome.failure = session.error();
    return outcome;
  }
  if (::testing::AssertionResult menu = Shows(session, ColourMenu()); !menu) {
    outcome.failure = menu.message();
    return outcome;
  }
  session.Send("12" + keys);
  session.Pump(delay);
  session.Kill(SIGKILL);
  if (const auto end = session.WaitExit(); end != KilledBy(SIGKILL)) {
    outcome.failure = "the program was not killed: " + ::testing::PrintToString(end);
    return outcome;
  }

  const std::string echoed = EchoedText(session);
  outcome.echoed = !echoed.empty();
  const std::string typed = AsTranscript(keys);
  const fs::path transcript = directory / kTranscript;
  const std::string bytes = fs::exists(transcript) ? ReadWhole(transcript) : "";
  const std::string colour_line = kColourLine;
  const std::string body = bytes.starts_with(colour_line) ? bytes.substr(colour_line.size()) : "";
  const std::string context = "typed \"" + Visible(typed) + "\", killed after " +
                              std::to_string(delay.count()) + " ms; the screen showed \"" +
                              Visible(echoed) + "\", the transcript holds \"" + Visible(bytes) +
                              "\"\n" + session.ScreenText();
  if (!bytes.empty() && !bytes.starts_with(colour_line)) {
    outcome.failure = "the colour line is damaged: " + context;
  } else if (!typed.starts_with(body)) {
    outcome.failure = "the transcript holds what was not typed: " + context;
  } else if (!body.starts_with(echoed)) {
    outcome.failure = "text shown on the screen is not in the transcript: " + context;
  }
  return outcome;
}

std::uint32_t KillSeed() {
  if (const char* text = std::getenv(kSeedVariable))
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  return std::random_device{}();
}

// Several sessions at once keep the whole run short: most of a session's time is its cues.
TEST(KillE2eTest, TranscriptHoldsEveryCharacterShownBeforeAKill) {
  TempDirectory dir;
  const std::uint32_t seed = KillSeed();
  std::vector<KillOutcome> outcomes(kKillRuns);
  std::atomic<int> next_run{0};
  std::vector<std::thread> workers;
  workers.reserve(kKillWorkers);
  for (int worker = 0; worker < kKillWorkers; ++worker) {
    workers.emplace_back([&] {
      for (int run = next_run++; run < kKillRuns; run = next_run++) {
        const fs::path directory = dir.path() / ("run-" + std::to_string(run));
        fs::create_directory(directory);
        outcomes[static_cast<std::size_t>(run)] =
            KillWhileTyping(directory, seed + static_cast<std::uint32_t>(run));
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();

  int echoed_runs = 0;
  int failed_runs = 0;
  for (int run = 0; run < kKillRuns; ++run) {
    const KillOutcome& outcome = outcomes[static_cast<std::size_t>(run)];
    echoed_runs += outcome.echoed ? 1 : 0;
    if (outcome.failure.empty())
      continue;
    // A few in full tell what went wrong; the count tells how often.
    if (++failed_runs <= kKillFailuresShown)
      ADD_FAILURE() << "run " << run << ": " << outcome.failure;
  }
  EXPECT_EQ(failed_runs, 0) << "runs failed out of " << kKillRuns << "; seed " << seed
                            << " (again: " << kSeedVariable << "=" << seed << ")";
  EXPECT_GT(echoed_runs, 0) << "no kill came after the first echo; seed " << seed;
}

// The end of a program, within this time of the signal.
constexpr Millis kSignalEndLimit{1000};

struct SignalCase {
  const char* name;
  int signal;  // SIGHUP: the terminal is closed
  // During the return cue that follows an Enter, rather than while waiting for a key.
  bool during_cue;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalE2eTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

TEST_P(SignalE2eTest, TypedTextIsOnDiskAndTheProgramEnds) {
  const SignalCase& c = GetParam();
  ASSERT_TRUE(session_.Start(ProgramOptions({"--audio=none"}, {}, dir_.path())))
      << session_.error();
  ASSERT_TRUE(Shows(session_, ColourMenu()));
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
  const std::string keys = c.during_cue ? "ab\r" : "ab\rcd";
  session_.Send(keys);
  // The mark stands behind the text before the return cue plays and while a key is awaited.
  const std::string last_row = c.during_cue ? "_" : "cd_";
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(4, "ab").Row(5, last_row)));

  if (c.signal == SIGHUP) {
    session_.Hangup();
  } else {
    ASSERT_TRUE(session_.Kill(c.signal));
  }
  const std::optional<ProcessEnd> end = session_.WaitExit(kSignalEndLimit);
  ASSERT_TRUE(end) << "still running " << kSignalEndLimit.count() << " ms after the signal";
  EXPECT_TRUE(*end == KilledBy(c.signal) || *end == Exited(128 + c.signal))
      << ::testing::PrintToString(*end);
  EXPECT_EQ(dir_.ReadFile(kTranscript), kColourLine + AsTranscript(keys));
  EXPECT_THAT(Entries(dir_.path()), ElementsAre(kTranscript));
  if (c.signal != SIGHUP) {
    EXPECT_FALSE(session_.alternate_screen());
    EXPECT_EQ(session_.RowText(1), Padded(kPrompt)) << session_.ScreenText();
    // Told to end, the program has no last words: nothing typed is repeated on the normal
    // screen, also when it was printed after the last wait for a key.
    EXPECT_EQ(session_.RowText(2), Padded("")) << session_.ScreenText();
    EXPECT_EQ(session_.CursorRow(), 2);
    EXPECT_THAT(session_.RestorationProblems(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalE2eTest,
                         ::testing::Values(SignalCase{"TerminalClosed", SIGHUP, false},
                                           SignalCase{"TerminalClosedDuringACue", SIGHUP, true},
                                           SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"TerminateDuringACue", SIGTERM, true},
                                           SignalCase{"Interrupt", SIGINT, false},
                                           SignalCase{"InterruptDuringACue", SIGINT, true},
                                           SignalCase{"Quit", SIGQUIT, false},
                                           SignalCase{"QuitDuringACue", SIGQUIT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

class TooSmallSignalE2eTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempDirectory dir_;
  PtySession session_;
};

// Keys typed while the terminal is too small wait in the queue; a termination that comes
// meanwhile ends the program without acting on them: "5x" would pick a colour and start a
// new text over the old one.
TEST_P(TooSmallSignalE2eTest, QueuedKeysAreNotActedOn) {
  const SignalCase& c = GetParam();
  const std::string old_text = "COLOR 12\r\nyesterday's text";
  dir_.WriteFile(kTranscript, old_text);
  PtyOptions options = ProgramOptions({"--audio=none"}, {}, dir_.path());
  options.columns = 79;
  ASSERT_TRUE(session_.Start(options)) << session_.error();
  ASSERT_TRUE(session_.WaitForText(1, "needs a terminal of at least 80 x 24"))
      << session_.ScreenText();
  session_.Send("5x");
  session_.Pump(Millis{100});

  if (c.signal == SIGHUP) {
    session_.Hangup();
  } else {
    ASSERT_TRUE(session_.Kill(c.signal));
  }
  const std::optional<ProcessEnd> end = session_.WaitExit(kSignalEndLimit);
  ASSERT_TRUE(end) << "still running " << kSignalEndLimit.count() << " ms after the signal";
  if (c.signal == SIGHUP) {
    EXPECT_TRUE(*end == KilledBy(SIGHUP) || *end == Exited(128 + SIGHUP))
        << ::testing::PrintToString(*end);
  } else {
    EXPECT_EQ(*end, Exited(128 + c.signal));
    EXPECT_THAT(session_.RestorationProblems(), IsEmpty()) << Visible(session_.output());
  }
  EXPECT_EQ(dir_.ReadFile(kTranscript), old_text);
  EXPECT_THAT(Entries(dir_.path()), ElementsAre(kTranscript));
}

INSTANTIATE_TEST_SUITE_P(Signals, TooSmallSignalE2eTest,
                         ::testing::Values(SignalCase{"TerminalClosed", SIGHUP, false},
                                           SignalCase{"Terminate", SIGTERM, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace testing_support
