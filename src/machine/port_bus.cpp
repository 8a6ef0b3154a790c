/*
 * Routes each port access to the newest device claiming the port, after telling the clock and with
 * a report to the tap.
 */
#include "machine/port_bus.h"

namespace machine {

void PortBus::Map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  ranges_.push_back({first, last, &device});
}

PortDevice* PortBus::Find(std::uint16_t port) const {
  // Newest claim first: with 0x220-0x22F mapped and then 0x224 alone, port 0x224 finds the second
  // device.
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (port >= it->first && port <= it->last)
      return it->device;
  }
  return nullptr;
}

std::uint8_t PortBus::In(std::uint16_t port) {
  clock_.OnPortAccess();
  PortDevice* device = Find(port);
  const std::uint8_t value = device != nullptr ? device->In(port) : kEmptyBus;
  if (tap_)
    tap_({PortAccess::Kind::kIn, port, value});
  return value;
}

void PortBus::Out(std::uint16_t port, std::uint8_t value) {
  clock_.OnPortAccess();
  // The tap hears of a write before the device acts on it.
  if (tap_)
    tap_({PortAccess::Kind::kOut, port, value});
  if (PortDevice* device = Find(port))
    device->Out(port, value);
}

}  // namespace machine
