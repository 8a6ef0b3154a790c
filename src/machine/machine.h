#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/dma_controller.h"
#include "machine/memory.h"
#include "machine/port_bus.h"
#include "machine/sound_blaster.h"

namespace machine {

struct CardConfig {
  std::uint16_t base_port = 0x220;
  int dma_channel = 1;  // 0 to 7; only 0 to 3 exist on the first 8237
};

// The emulated PC: the port bus with the first 8237 DMA controller and its page registers,
// conventional memory, and optionally a Sound Blaster 2.0.
class Machine {
 public:
  Machine(Clock& clock, AudioSink& audio, std::optional<CardConfig> card);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  PortBus& bus() { return bus_; }
  ConventionalMemory& memory() { return memory_; }
  Clock& clock() { return clock_; }
  DmaController& dma() { return dma_; }
  SoundBlaster* sound_blaster() { return sound_blaster_.get(); }

  // The machine time of the next change that a device makes on its own (the next byte a
  // running transfer moves); empty when nothing is running.
  std::optional<std::uint64_t> NextEventMicros() const;
  // The machine time at which the running transfer ends if nothing intervenes: until then
  // a program that waits for the end sees nothing it acts on. Empty when nothing runs.
  std::optional<std::uint64_t> TransferEndMicros() const;
  // Lets the devices do what they would have done by now (port accesses do this on their
  // own); for a host that wakes at NextEventMicros without touching a port.
  void RunToPresent();

 private:
  Clock& clock_;
  PortBus bus_;
  ConventionalMemory memory_;
  DmaController dma_;
  std::unique_ptr<SoundBlaster> sound_blaster_;
};

}  // namespace machine
