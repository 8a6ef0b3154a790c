#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/memory.h"
#include "machine/port_bus.h"

namespace machine {

// A device wired to a DMA request line. The controller lets it catch up with the clock
// around every access to the controller's ports, so what the program reads back (a current
// count, a mask) reflects exactly the bytes the device has moved by then.
class DmaDevice {
 public:
  virtual ~DmaDevice() = default;
  virtual void RunToPresent() = 0;
};

// The first Intel 8237 of the PC/AT (channels 0 to 3, byte transfers) together with the
// page registers that supply address bits 16 to 23.
class DmaController final : public PortDevice {
 public:
  static constexpr int kChannels = 4;
  static constexpr std::uint16_t kFirstPort = 0x00;
  static constexpr std::uint16_t kLastPort = 0x0F;
  static constexpr std::uint16_t kFirstPagePort = 0x80;
  static constexpr std::uint16_t kLastPagePort = 0x8F;

  explicit DmaController(ConventionalMemory& memory);
  DmaController(const DmaController&) = delete;
  DmaController& operator=(const DmaController&) = delete;

  // Claims the controller's ports and the page registers on the bus.
  void Map(PortBus& bus);

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  void Connect(DmaDevice& device);
  void Disconnect(DmaDevice& device);

  // True when a request on the channel would be served now: the channel exists and is
  // unmasked.
  bool CanTransfer(int channel) const;
  // Serves one request: moves one byte from memory to the device and advances the channel.
  // Empty when the channel does not exist or is masked. Only a read transfer (memory to
  // device) hands over memory contents; verify and write transfers advance the channel and
  // hand over an idle bus.
  std::optional<std::uint8_t> RequestByte(int channel);
  // Serves up to `max_bytes` requests in a row as RequestByte would, appending what they
  // hand over to `out`; stops where RequestByte would give nothing. How many it served.
  std::size_t RequestBytes(int channel, std::size_t max_bytes, std::vector<std::uint8_t>* out);
  // Replaces `out` with the bytes that up to `max_bytes` requests on the channel would hand
  // over from now on, by the rules of RequestByte, without moving anything: none while the
  // channel cannot transfer, and none past a terminal count that masks it.
  void Peek(int channel, std::size_t max_bytes, std::vector<std::uint8_t>* out) const;

  // Observers for tests and diagnostics. Channels outside 0..3 read as masked and zero.
  bool masked(int channel) const;
  std::uint16_t current_address(int channel) const;
  std::uint16_t current_count(int channel) const;
  // Bytes the channel still moves before it masks itself at the terminal count; without
  // an end (auto-initialisation) the largest value.
  std::uint32_t BytesToTerminalCount(int channel) const;
  std::uint8_t page(int channel) const;
  std::uint8_t mode(int channel) const;

 private:
  struct Channel {
    std::uint16_t base_address = 0;
    std::uint16_t base_count = 0;
    std::uint16_t current_address = 0;
    std::uint16_t current_count = 0;
    std::uint8_t mode = 0;
    bool masked = true;
  };

  static bool Exists(int channel) { return channel >= 0 && channel < kChannels; }
  static bool IsReadTransfer(const Channel& channel);
  // Moves the channel's address and count on by one byte; true at the terminal count, after
  // which an auto-initialising channel starts again from its base values.
  static bool Step(Channel& channel);
  // Moves `channel` through up to `max_bytes` requests as Step would one by one, appending
  // what they hand over to `out`; stops after a terminal count that masks it, which
  // `terminal_count` learns of (as of any other). How many it served.
  std::size_t Serve(Channel& channel, std::uint32_t page_base, std::size_t max_bytes,
                    std::vector<std::uint8_t>* out, bool* terminal_count) const;
  std::uint32_t PageBase(int channel) const;
  void RunDevicesToPresent();
  std::uint8_t ReadController(std::uint16_t reg);
  void WriteController(std::uint16_t reg, std::uint8_t value);
  // Moves the shared byte pointer on and says which byte the access addresses.
  bool TakeHighByte();
  void MasterClear();

  ConventionalMemory& memory_;
  std::array<Channel, kChannels> channels_{};
  std::array<std::uint8_t, kLastPagePort - kFirstPagePort + 1> page_registers_{};
  std::vector<DmaDevice*> devices_;
  bool high_byte_next_ = false;
  std::uint8_t status_ = 0;
  std::uint8_t command_ = 0;
};

}  // namespace machine
