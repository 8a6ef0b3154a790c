// The output chosen by name: --audio=list names what SDL sees, --audio=device:NAME plays
// through that one and no other, refuses a name that is not there at the start, and opens
// the output again when it went away and came back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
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

// The sink's name at the sound server, by which its monitor is recorded. The program is given the
// text below instead, the name SDL lists.
constexpr const char* kDesk = "u";
constexpr const char* kDeskName = "Desk";
// Longer than the second or so between the program's attempts to open its device, so that the next
// key can bring a new one.
constexpr Millis kPastTheRetryInterval{1300};
constexpr Millis kAfterAKey{500};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The status stays -1 when the program could not be started or was ended by a signal, so it
// matches no exit code.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class AudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseServer::Installed())
      GTEST_SKIP() << "pulseaudio, pactl or parec is not installed";
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    // Each test has its own server with two outputs, the default one and this; the module number
    // is kept for unloading the sink later.
    desk_module_ = server_.LoadSink(kDesk, kDeskName);
    ASSERT_GE(desk_module_, 0) << "cannot load a second null sink";
  }

  // The program with `args` and no terminal, to its end.
  Outcome RunWithoutTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SCRIBOMATA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out_path = dir_.path() / "out";
    const auto err_path = dir_.path() / "err";
    // The output file is truncated by the open below, but the error file goes to Spawn only as a
    // path, so one left by an earlier run is removed here.
    std::filesystem::remove(err_path);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome outcome;
    const pid_t pid = Spawn(argv, server_.ClientEnvironment(), out, err_path.string());
    close(out);
    int status = 0;
    // A pid of -1 would make waitpid take any child of the test, so the start is checked first.
    // The wait also ensures that the program has ended before its files are read.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      outcome.status = WEXITSTATUS(status);
    outcome.out = ReadText(out_path);
    outcome.err = ReadText(err_path);
    return outcome;
  }

  void StartProgram(const std::vector<std::string>& args) {
    ASSERT_TRUE(session_.Start(ProgramOptions(args, server_.ClientEnvironment(), dir_.path())))
        << session_.error();
    ASSERT_TRUE(session_.WaitForText(2, "Text color from 1 to 15")) << session_.ScreenText();
    session_.Send("7");
    ASSERT_TRUE(session_.WaitForText(3, "Color 7.")) << session_.ScreenText();
    // The screen can be ready before the device. Keys wait until the program's stream has shown up
    // at the server and settled, or the first cue could be cut.
    ASSERT_TRUE(session_.WaitFor([&] { return server_.HasPlayer(); }));
    session_.Pump(kDeviceSettle);
  }
  // Callers count the columns over the whole test: after "k", "j" and "l" the next key lands in
  // column 4.
  bool Type(const std::string& key, int column) {
    session_.Send(key);
    return session_.WaitFor([&] { return session_.CellAt(4, column).text == key; });
  }
  // Types `keys` from `first_column` on, a pause after each, recording the monitor of
  // `sink`: the check of each key's cue, looked for between it and the next.
  std::vector<CueCheck> TypeAndRecord(const std::string& keys, int first_column,
                                      const std::string& sink) {
    // Samples must be arriving before the first key is sent, or the start of its cue could be
    // missed.
    MonitorRecorder recorder(server_, PulseServer::kRateHz, 1, sink);
    EXPECT_TRUE(recorder.WaitForData(std::chrono::seconds(5))) << "no samples from the monitor";
    std::vector<SteadyTime> sent;
    for (std::size_t n = 0; n < keys.size(); ++n) {
      sent.push_back(std::chrono::steady_clock::now());
      EXPECT_TRUE(Type(keys.substr(n, 1), first_column + static_cast<int>(n)))
          << session_.ScreenText();
      session_.Pump(kAfterAKey);
    }
    recorder.Stop();
    const auto clip = PlayedClip(std::string(SCRIBOMATA_BUILD_DIR) + "/101.wav");
    const std::size_t first = recorder.IndexAt(sent.front());
    const auto recording = recorder.LevelsFrom(first);
    std::vector<CueCheck> checks;
    std::size_t previous_end = 0;
    for (std::size_t n = 0; n < sent.size(); ++n) {
      // Positions count from the first key. A cue is looked for from its own key on, but not
      // before the end of the last cue heard, so that one sound is not taken for two: with the key
      // at 9000 and that end at 9400, the search starts at 9400.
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
    // The first ESC saves and opens the viewer, the second exits from there. The wait between them
    // keeps the second from reaching the typing screen.
    session_.Send(keys::kEsc);
    ASSERT_TRUE(session_.WaitForText(2, "Press R to reset")) << session_.ScreenText();
    session_.Send(keys::kEsc);
    EXPECT_EQ(session_.WaitExit(), Exited(0)) << session_.ScreenText();
  }

  // The order matters: server_ is given a path below dir_, and members are destroyed in reverse,
  // so the session goes first, then the server, then the directory.
  TempDirectory dir_;
  PulseServer server_{dir_.path() / "pulse"};
  int desk_module_ = -1;
  PtySession session_;
};

TEST_F(AudioDeviceTest, ListNamesEveryOutputOnALine) {
  const Outcome listed = RunWithoutTerminal({"--audio=list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> lines;
  std::istringstream out(listed.out);
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  EXPECT_EQ(lines.size(), 2u) << listed.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), kDeskName), lines.end()) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("\n")) << listed.out;
  EXPECT_EQ(listed.err, "");
}

TEST_F(AudioDeviceTest, NameThatIsNotThereIsRefusedBeforeAnythingElse) {
  const Outcome refused = RunWithoutTerminal({"--audio=device:Lamp"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("scribomata: --audio: there is no audio output named 'Lamp'"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(std::string("'") + kDeskName + "'"), std::string::npos)
      << "the message names what SDL lists: " << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PRINTCOL.TXT"));
}

// The key's cue comes from the named output's monitor whole, and nothing from the default's.
TEST_F(AudioDeviceTest, NamedOutputIsPlayedThroughAndNoOther) {
  StartProgram({std::string("--audio=device:") + kDeskName});
  // Records the default output during the whole typing, so that a cue played at both outputs would
  // show.
  MonitorRecorder default_sink(server_, PulseServer::kRateHz);
  ASSERT_TRUE(default_sink.WaitForData(std::chrono::seconds(5)));
  const auto desk = TypeAndRecord("kj", 1, kDesk);
  default_sink.Stop();
  EXPECT_TRUE(Faithful(desk[0])) << Describe(desk[0]);
  EXPECT_TRUE(Faithful(desk[1])) << Describe(desk[1]);
  const auto levels = default_sink.Levels();
  EXPECT_LT(PeakLevel(levels, 0, levels.size()), kSilentLevel) << "a sound at the default";
  Leave();
}

// The named output goes away (its sink unloaded) and comes back under the same name: the
// program plays through it again.
TEST_F(AudioDeviceTest, OutputThatWentAndCameBackIsPlayedThroughAgain) {
  StartProgram({std::string("--audio=device:") + kDeskName});
  const auto before = TypeAndRecord("k", 1, kDesk);
  ASSERT_TRUE(Faithful(before[0])) << Describe(before[0]);

  ASSERT_TRUE(server_.UnloadModule(desk_module_));
  ASSERT_TRUE(Type("j", 2)) << session_.ScreenText();
  session_.Pump(kAfterAKey);
  ASSERT_TRUE(Type("l", 3)) << session_.ScreenText();
  // Lets the retry interval run out after the last silent key, so that the first key typed once
  // the sink is back can bring an attempt.
  session_.Pump(kPastTheRetryInterval);
  desk_module_ = server_.LoadSink(kDesk, kDeskName);
  ASSERT_GE(desk_module_, 0);

  const auto after = TypeAndRecord("abc", 4, kDesk);
  // The first key may meet the device still opening, so its cue alone may be cut or missing; the
  // second and third must arrive whole.
  EXPECT_TRUE(Faithful(after[0]) || Faithful(after[1]))
      << "first: " << Describe(after[0]) << "\nsecond: " << Describe(after[1]);
  EXPECT_TRUE(Faithful(after[1])) << Describe(after[1]);
  EXPECT_TRUE(Faithful(after[2])) << Describe(after[2]);
  Leave();
}

}  // namespace
}  // namespace testing_support
