// Arbitrary port sequences on the emulated PC, with time passing in between: the 8237, the
// page registers and the DSP must take anything without a crash, a hang or a memory access
// outside the machine, and the sound card must hand its output over in order.
//
// Input: a card byte (bit 7: no card; bits 0-2: DMA channel) and the card's base port (16
// bits), then operations by their first byte modulo 4:
//   0 In, 1 Out (then the value): bit 2 of the operation byte set, a 16-bit port follows;
//     otherwise one byte: 0xF0 to 0xFF are the card's 16 ports, anything else that port
//   2 let 16 bits of microseconds pass, times 2 to the power of bits 3-5 of the operation
//   3 wait for the next device event, as the program's waits do
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "support/byte_reader.h"
#include "support/fuzz_check.h"

namespace {

constexpr std::uint8_t kNoCardBit = 0x80;
constexpr std::uint8_t kChannelBits = 0x07;
constexpr std::uint8_t kWidePortBit = 0x04;
constexpr std::uint8_t kCardPorts = 0xF0;
constexpr std::uint8_t kCardPortOffset = 0x0F;
constexpr int kScaleShift = 3;
constexpr std::uint8_t kScaleBits = 0x07;
constexpr std::uint32_t kMaxRateHz = 1'000'000;
// The machine time one input may use: enough for a whole cue, and a bound on the bytes
// any transfer can move.
constexpr std::uint64_t kMaxMicros = 3'000'000;

enum Operation : std::uint8_t { kIn, kOut, kAdvance, kWaitForEvent, kOperationCount };

// Checks the order of what the card sends: a sound begins, its samples come (some perhaps
// taken back), it ends.
class CheckingSink final : public machine::AudioSink {
 public:
  void BeginSound(std::uint32_t rate_hz) override {
    FUZZ_CHECK(!sounding_);
    FUZZ_CHECK(rate_hz > 0 && rate_hz <= kMaxRateHz);
    sounding_ = true;
  }
  void Samples(const std::uint8_t* samples, std::size_t count) override {
    FUZZ_CHECK(sounding_);
    FUZZ_CHECK(samples != nullptr && count > 0);
    given_ += count;
  }
  // Only samples of the sound in progress can be taken back.
  void Retract(std::size_t count) override {
    FUZZ_CHECK(sounding_);
    FUZZ_CHECK(count > 0 && count <= given_);
    given_ -= count;
  }
  void EndSound() override {
    FUZZ_CHECK(sounding_);
    sounding_ = false;
    given_ = 0;
  }
  bool sounding() const { return sounding_; }

 private:
  bool sounding_ = false;
  std::size_t given_ = 0;  // since BeginSound, less what was taken back
};

class Session {
 public:
  Session(testing_support::ByteReader& reader, machine::Machine& pc, machine::TestClock& clock,
          std::uint16_t base_port)
      : reader_(reader), pc_(pc), clock_(clock), base_port_(base_port) {}

  void Run() {
    while (!reader_.empty() && clock_.NowMicros() < kMaxMicros)
      Step();
  }

 private:
  void Step() {
    const std::uint8_t operation = reader_.Byte();
    switch (operation % kOperationCount) {
      case kIn:
        pc_.bus().In(Port(operation));
        break;
      case kOut: {
        const std::uint16_t port = Port(operation);
        pc_.bus().Out(port, reader_.Byte());
        break;
      }
      case kAdvance: {
        const std::uint64_t micros = std::uint64_t{reader_.Word()}
                                     << ((operation >> kScaleShift) & kScaleBits);
        clock_.Advance(std::min(micros, kMaxMicros - clock_.NowMicros()));
        CatchUp();
        break;
      }
      case kWaitForEvent:
        if (const std::optional<std::uint64_t> next = pc_.NextEventMicros()) {
          clock_.AdvanceTo(std::min(*next, kMaxMicros));
          CatchUp();
        }
        break;
    }
  }

  std::uint16_t Port(std::uint8_t operation) {
    if ((operation & kWidePortBit) != 0)
      return reader_.Word();
    const std::uint8_t port = reader_.Byte();
    if (port >= kCardPorts)
      return static_cast<std::uint16_t>(base_port_ + (port & kCardPortOffset));
    return port;
  }

  // Once the devices have caught up, whatever comes next lies in the future.
  void CatchUp() {
    pc_.RunToPresent();
    if (const std::optional<std::uint64_t> next = pc_.NextEventMicros())
      FUZZ_CHECK(*next > clock_.NowMicros());
  }

  testing_support::ByteReader& reader_;
  machine::Machine& pc_;
  machine::TestClock& clock_;
  std::uint16_t base_port_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::ByteReader reader(data, size);
  const std::uint8_t card_byte = reader.Byte();
  const std::uint16_t base_port = reader.Word();
  std::optional<machine::CardConfig> card;
  if ((card_byte & kNoCardBit) == 0)
    card = machine::CardConfig{base_port, card_byte & kChannelBits};

  machine::TestClock clock;
  CheckingSink audio;
  {
    machine::Machine pc(clock, audio, card);
    Session(reader, pc, clock, base_port).Run();
    // Channels the first controller lacks read as masked and empty.
    for (const int channel : {-1, machine::DmaController::kChannels, 7}) {
      FUZZ_CHECK(pc.dma().masked(channel));
      FUZZ_CHECK(pc.dma().current_count(channel) == 0);
      FUZZ_CHECK(!pc.dma().RequestByte(channel));
    }
  }
  // Taking the card out ends what it was playing.
  FUZZ_CHECK(!audio.sounding());
  return 0;
}
