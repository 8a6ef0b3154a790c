#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/dma_controller.h"
#include "machine/port_bus.h"

namespace machine {

// The DSP of a Sound Blaster 2.0 (version 2.01): reset, read and write status, read data,
// speaker, time constant, 8-bit single-cycle DMA output and the version query. The mixer,
// the FM chip, recording and interrupts are not there.
class SoundBlaster final : public PortDevice, public DmaDevice {
 public:
  static constexpr std::uint16_t kPortCount = 0x10;

  SoundBlaster(Clock& clock, DmaController& dma, AudioSink& audio, std::uint16_t base_port,
               int dma_channel);
  SoundBlaster(const SoundBlaster&) = delete;
  SoundBlaster& operator=(const SoundBlaster&) = delete;
  ~SoundBlaster() override;

  // Claims base..base+0xF on the bus.
  void Map(PortBus& bus);

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // Moves every byte of the running transfer whose time has come.
  void RunToPresent() override;

  // The machine time at which the running transfer moves its next byte; empty when no
  // transfer runs or it waits on a masked channel.
  std::optional<std::uint64_t> NextByteMicros() const;
  // The machine time at which the running transfer moves its last byte (the card's or the
  // channel's), if nothing intervenes; empty when none runs or it waits on the channel.
  std::optional<std::uint64_t> LastByteMicros() const;

  bool transferring() const { return transfer_.has_value(); }
  bool speaker_on() const { return speaker_on_; }

 private:
  struct Transfer {
    std::uint32_t bytes_left = 0;
    std::uint64_t period_us = 0;
    std::uint64_t next_byte_us = 0;
    std::uint32_t rate_hz = 0;
    bool sound_begun = false;
  };

  void Reset();
  void TakeCommandByte(std::uint8_t value);
  void RunCommand();
  void StartTransfer(std::uint32_t length_bytes);
  void StopTransfer();
  // Bytes the transfer moved with the speaker on: each either the next of those sent ahead,
  // or one to send now.
  void TakeSamples(const std::vector<std::uint8_t>& values);
  // Hands the sink the coming bytes of the transfer that the channel would deliver.
  void SendAhead();
  // The bytes sent ahead will not move in time after all.
  void RetractAhead();
  void Answer(std::uint8_t value);

  Clock& clock_;
  DmaController& dma_;
  AudioSink& audio_;
  const std::uint16_t base_port_;
  const int dma_channel_;

  bool in_reset_ = false;
  bool speaker_on_ = false;
  std::uint8_t time_constant_ = 0;
  std::deque<std::uint8_t> answers_;
  std::uint8_t last_answer_ = 0xFF;
  // The command being collected: its byte and the parameters that have come so far.
  std::optional<std::uint8_t> command_;
  std::vector<std::uint8_t> parameters_;
  std::size_t parameters_wanted_ = 0;
  std::optional<Transfer> transfer_;
  std::vector<std::uint8_t> batch_;
  // Bytes given to the sink ahead of their time that have not moved yet, oldest first.
  std::deque<std::uint8_t> ahead_;
  // The last read ahead stopped where the channel stops (a terminal count without
  // auto-initialisation), so reading again before those bytes have moved finds nothing new.
  bool ahead_reaches_channel_end_ = false;
  std::vector<std::uint8_t> peeked_;
  std::vector<std::uint8_t> moved_;  // what one catching up moved
};

}  // namespace machine
