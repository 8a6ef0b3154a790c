#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/clock.h"

namespace machine {

// A device that answers a range of I/O ports. `port` is the absolute port number.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

struct PortAccess {
  enum class Kind { kIn, kOut };
  Kind kind;
  std::uint16_t port;
  std::uint8_t value;  // the value read or written
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// The byte-wide I/O bus of the PC. Ports that no device claims read as an empty bus (0xFF)
// and ignore writes, as on real hardware.
class PortBus {
 public:
  static constexpr std::uint8_t kEmptyBus = 0xFF;

  explicit PortBus(Clock& clock) : clock_(clock) {}
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Claims ports first..last (inclusive) for the device. Later claims take precedence.
  void Map(std::uint16_t first, std::uint16_t last, PortDevice& device);

  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // Records every access, in order, for tests. An empty function removes the tap.
  void SetTap(std::function<void(const PortAccess&)> tap) { tap_ = std::move(tap); }

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t last;
    PortDevice* device;
  };
  PortDevice* Find(std::uint16_t port) const;

  Clock& clock_;
  std::vector<Range> ranges_;
  std::function<void(const PortAccess&)> tap_;
};

}  // namespace machine
