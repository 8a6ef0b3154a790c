// The sound server goes away and comes back while the program runs, or comes only after the
// program has started: the typing goes on meanwhile, and the cues sound again once the
// server is there (the first key then, or the one after it).
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/cue_check.h"
#include "e2e/cue_run.h"
#include "e2e/program_options.h"
#include "e2e/sound_server.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

// The program asks for its device again at most about once a second; a little more, so
// that a key after this is sure to bring an attempt.
constexpr Millis kPastTheRetryInterval{1300};
constexpr Millis kAfterAKey{500};

std::string KeyClip() {
  return std::string(SCRIBOMATA_BUILD_DIR) + "/101.wav";
}

// How often the program's threads have been woken, all of them together.
long Wakeups(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr)
    return -1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        if (line.starts_with(field))
          total += std::stol(line.substr(std::string(field).size()));
      }
    }
  }
  closedir(dir);
  return total;
}

class AudioReopenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseServer::Installed())
      GTEST_SKIP() << "pulseaudio, pactl or parec is not installed";
  }

  // The program at the typing screen in colour 7, playing at the server (which may not be
  // there yet).
  void StartProgram() {
    ASSERT_TRUE(session_.Start(ProgramOptions({}, server_.ClientEnvironment(), dir_.path())))
        << session_.error();
    ASSERT_TRUE(session_.WaitForText(2, "Text color from 1 to 15")) << session_.ScreenText();
    session_.Send("7");
    ASSERT_TRUE(session_.WaitForText(3, "Color 7.")) << session_.ScreenText();
  }
  void StartServer() {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
  }
  // Types `key`; true once its echo is on the screen, on the typing line at `column` (from 1).
  bool Type(const std::string& key, int column) {
    session_.Send(key);
    return session_.WaitFor([&] { return session_.CellAt(4, column).text == key; });
  }
  // Types `keys` one by one with a pause after each, recording them at the server; the
  // check of each cue, the first looked for after its key, each after the one before.
  std::vector<CueCheck> TypeAndRecord(const std::string& keys, int first_column) {
    MonitorRecorder recorder(server_, PulseServer::kRateHz);
    EXPECT_TRUE(recorder.WaitForData(std::chrono::seconds(5))) << "no samples from the monitor";
    std::vector<SteadyTime> sent;
    for (std::size_t n = 0; n < keys.size(); ++n) {
      sent.push_back(std::chrono::steady_clock::now());
      EXPECT_TRUE(Type(keys.substr(n, 1), first_column + static_cast<int>(n)))
          << session_.ScreenText();
      session_.Pump(kAfterAKey);
    }
    recorder.Stop();
    const auto clip = PlayedClip(KeyClip());
    const std::size_t first = recorder.IndexAt(sent.front());
    const auto recording = recorder.LevelsFrom(first);
    // Each cue is looked for between its key and the next.
    std::vector<CueCheck> checks;
    std::size_t previous_end = 0;
    for (std::size_t n = 0; n < sent.size(); ++n) {
      const std::size_t from = std::max(recorder.IndexAt(sent[n]) - first, previous_end);
      const std::size_t to =
          n + 1 < sent.size() ? recorder.IndexAt(sent[n + 1]) - first : recording.size();
      checks.push_back(CheckCue(recording, recorder.rate_hz(), clip, from, to));
      if (checks.back().heard)
        previous_end = checks.back().end;
    }
    return checks;
  }
  void Leave() {
    session_.Send(keys::kEsc);
    ASSERT_TRUE(session_.WaitForText(2, "Press R to reset")) << session_.ScreenText();
    session_.Send(keys::kEsc);
    EXPECT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
  }

  TempDirectory dir_;
  PulseServer server_{dir_.path() / "pulse"};
  PtySession session_;
};

// The cues of keys typed once the server is back: the first of them may meet the device
// still opening, every later one is heard whole.
void ExpectHeardAgain(const std::vector<CueCheck>& checks) {
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_TRUE(Faithful(checks[0]) || Faithful(checks[1]))
      << "first: " << Describe(checks[0]) << "\nsecond: " << Describe(checks[1]);
  EXPECT_TRUE(Faithful(checks[1])) << Describe(checks[1]);
  EXPECT_TRUE(Faithful(checks[2])) << Describe(checks[2]);
}

TEST_F(AudioReopenTest, RestartedServerIsPlayedToAgain) {
  StartServer();
  StartProgram();
  ASSERT_TRUE(session_.WaitFor([&] { return server_.HasPlayer(); }));
  session_.Pump(kDeviceSettle);
  const auto before = TypeAndRecord("k", 1);
  ASSERT_TRUE(Faithful(before[0])) << Describe(before[0]);

  server_.Stop();
  // The keys while the server is away are typed as ever, in silence.
  ASSERT_TRUE(Type("j", 2)) << session_.ScreenText();
  session_.Pump(kAfterAKey);
  ASSERT_TRUE(Type("l", 3)) << session_.ScreenText();
  session_.Pump(kPastTheRetryInterval);

  StartServer();
  ExpectHeardAgain(TypeAndRecord("abc", 4));
  EXPECT_EQ(session_.RowText(4).substr(0, 6), "kjlabc") << session_.ScreenText();
  Leave();
}

TEST_F(AudioReopenTest, ServerStartedAfterTheProgramIsPlayedTo) {
  StartProgram();
  ASSERT_TRUE(Type("k", 1)) << session_.ScreenText();
  StartServer();
  session_.Pump(kPastTheRetryInterval);
  ExpectHeardAgain(TypeAndRecord("abc", 2));
  Leave();
}

// With no server to play at, the program asks again only when a key sounds: while nothing
// is typed none of its threads wakes up.
TEST_F(AudioReopenTest, MissingServerIsNotLookedForWhileNothingIsTyped) {
  StartProgram();
  ASSERT_TRUE(Type("k", 1)) << session_.ScreenText();
  // The attempt that key asked for, a second after the one at the start.
  session_.Pump(kPastTheRetryInterval);
  const long before = Wakeups(session_.pid());
  session_.Pump(kPastTheRetryInterval);
  EXPECT_EQ(Wakeups(session_.pid()), before);
  Leave();
}

}  // namespace
}  // namespace testing_support
