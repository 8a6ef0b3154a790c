#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/port_bus.h"
#include "services/shared_variables.h"
#include "services/system.h"
#include "support/program_fixture.h"
#include "support/start_up_state.h"

namespace testing_support {

// The command port of the card at 0x220 that the fixture sets up.
constexpr std::uint16_t kCommandPort = 0x22C;
// The 8237 and the page registers lie below this port; the card above it.
constexpr int kFirstCardPort = 0x100;

// The program as start-up leaves it for the cues: the card's settings in the shared
// variables, ClipBuffer reserved, the program directory the test's directory, and every
// port access recorded.
class SoundFixture : public ProgramFixture {
 protected:
  explicit SoundFixture(std::optional<machine::CardConfig> card = machine::CardConfig{})
      : ProgramFixture(card) {
    SetStartUpState(rt_, dir_.path());
    machine_.bus().SetTap([this](const machine::PortAccess& access) { trace_.push_back(access); });
  }
  ~SoundFixture() override { machine_.bus().SetTap({}); }

  std::uint64_t Now() const { return host_.clock.NowMicros(); }

  std::vector<std::uint8_t> ClipBufferBytes() {
    std::vector<std::uint8_t> bytes(services::kClipBufferSize);
    const machine::FarAddress buffer{rt_.vars.ClipBufferSegment, rt_.vars.ClipBufferOffset};
    machine_.memory().Read(buffer.Physical(), bytes.data(), bytes.size());
    return bytes;
  }

  void FillClipBuffer(std::uint8_t value) {
    const std::vector<std::uint8_t> bytes(services::kClipBufferSize, value);
    const machine::FarAddress buffer{rt_.vars.ClipBufferSegment, rt_.vars.ClipBufferOffset};
    machine_.memory().Write(buffer.Physical(), bytes.data(), bytes.size());
  }

  // The writes of the trace, optionally only those to ports below `below_port`.
  std::vector<machine::PortAccess> Writes(int below_port = 0x10000) const {
    std::vector<machine::PortAccess> writes;
    for (const auto& access : trace_) {
      if (access.kind == machine::PortAccess::Kind::kOut && access.port < below_port) {
        writes.push_back(access);
      }
    }
    return writes;
  }

  std::vector<std::uint8_t> WritesTo(int port) const {
    std::vector<std::uint8_t> values;
    for (const auto& access : trace_) {
      if (access.kind == machine::PortAccess::Kind::kOut && access.port == port) {
        values.push_back(access.value);
      }
    }
    return values;
  }

  // Every row of the screen, one text, for looking for a message.
  std::string ScreenText() const {
    std::string text;
    for (int row = 1; row <= services::Screen::kRows; ++row)
      text += rt_.screen.RowText(row);
    return text;
  }
  bool ScreenShows(const std::string& message) const {
    return ScreenText().find(message) != std::string::npos;
  }

  std::vector<machine::PortAccess> trace_;
};

// A byte pattern that is not a WAV header and differs at every position of a clip.
inline std::string ClipBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251 + 3) & 0xFF);
  return bytes;
}

inline std::vector<std::uint8_t> AsBytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Stands in for one port of the card: a write status that stays busy until a given machine
// time, and a record of what was written.
class FakeCommandPort final : public machine::PortDevice {
 public:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  FakeCommandPort(const machine::Clock& clock, std::uint64_t ready_at_micros)
      : clock_(clock), ready_at_(ready_at_micros) {}
  std::uint8_t In(std::uint16_t) override { return clock_.NowMicros() >= ready_at_ ? 0x7F : 0xFF; }
  void Out(std::uint16_t, std::uint8_t value) override {
    written.push_back(value);
    write_times.push_back(clock_.NowMicros());
  }
  std::vector<std::uint8_t> written;
  std::vector<std::uint64_t> write_times;

 private:
  const machine::Clock& clock_;
  std::uint64_t ready_at_;
};

}  // namespace testing_support
