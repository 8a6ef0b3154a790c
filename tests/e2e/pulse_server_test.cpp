// Which program answers as the PulseAudio server, asked of real servers: the device's buffer
// follows the answer.
#include "host/audio/pulse_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "e2e/sound_server.h"
#include "support/headless_host.h"

namespace testing_support {
namespace {

using host::PulseServerKind;

// Also the bound that the test without a server must stay below.
constexpr std::chrono::milliseconds kTimeout{2000};

// PULSE_SERVER for this process while it lives: libpulse reads it at every connection.
class ScopedPulseServer {
 public:
  explicit ScopedPulseServer(const std::string& server) {
    // An empty `previous_` means the variable was not set at all; the destructor then removes it,
    // since setting it to an empty string would not be the same.
    if (const char* value = std::getenv("PULSE_SERVER"))
      previous_ = value;
    setenv("PULSE_SERVER", server.c_str(), 1);
  }
  ~ScopedPulseServer() {
    if (previous_) {
      setenv("PULSE_SERVER", previous_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }
  // A copy would put the old value back a second time, perhaps while another object's value should
  // hold.
  ScopedPulseServer(const ScopedPulseServer&) = delete;
  ScopedPulseServer& operator=(const ScopedPulseServer&) = delete;

 private:
  std::optional<std::string> previous_;
};

TEST(PulseServerTest, NamesTheProgramThatAnswers) {
  EXPECT_EQ(host::KindOfPulseServer("pulseaudio"), PulseServerKind::kPulseAudio);
  // The name holds "PulseAudio" and still counts as another program, so a search for that word
  // would not tell the two apart.
  EXPECT_EQ(host::KindOfPulseServer("PulseAudio (on PipeWire 0.3.65)"), PulseServerKind::kOther);
}

TEST(PulseServerTest, NoServerIsUnknownAtOnceAndNoneIsStarted) {
  TempDirectory dir;
  // A path in a fresh directory, where nothing listens.
  const std::string socket = (dir.path() / "native").string();
  const ScopedPulseServer scoped("unix:" + socket);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host::AskPulseServer(kTimeout), PulseServerKind::kUnknown);
  // The answer must come from the failed connection, not from the timeout running out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout);
  // A server started on demand at this address would have left its socket here.
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(PulseServerTest, PulseAudioAnswersAsItself) {
  if (!PulseServer::Installed())
    GTEST_SKIP() << "pulseaudio, pactl or parec is not installed";
  TempDirectory dir;
  PulseServer server(dir.path() / "pulse");
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // Declared after the server, so the variable is put back before the server object is destroyed.
  const ScopedPulseServer scoped(server.server());
  EXPECT_EQ(host::AskPulseServer(kTimeout), PulseServerKind::kPulseAudio);
}

TEST(PulseServerTest, PipeWirePulseAnswersAsAnother) {
  if (!PipeWireGraph::Installed())
    GTEST_SKIP() << "PipeWire, WirePlumber, pipewire-pulse or a session bus is not installed";
  if (!PipeWireGraph::LoginDirectoriesReady())
    GTEST_SKIP() << "WirePlumber needs /run/systemd/seats, sessions and users";
  TempDirectory dir;
  PipeWireGraph graph(dir.path() / "pw", PipeWireGraph::Path::kPulse);
  std::string error;
  ASSERT_TRUE(graph.Start(&error)) << error;
  // The first entry has to be the PULSE_SERVER one. The sizeof counts the literal's closing null,
  // 12 + 1 = 13, which is just the length of "PULSE_SERVER=", so the address alone remains.
  const ScopedPulseServer scoped(graph.ClientEnvironment().front().substr(sizeof "PULSE_SERVER"));
  EXPECT_EQ(host::AskPulseServer(kTimeout), PulseServerKind::kOther);
}

}  // namespace
}  // namespace testing_support
