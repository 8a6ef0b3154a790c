#include "machine/dma_controller.h"

#include <limits>

#include <algorithm>

namespace machine {

namespace {

// Registers of the 8237, as offsets from its first port. Channel n has its address
// register at 2n and its count register at 2n + 1.
constexpr std::uint16_t kStatusCommand = 0x8;  // read: status; write: command
constexpr std::uint16_t kRequest = 0x9;
constexpr std::uint16_t kSingleMask = 0xA;
constexpr std::uint16_t kMode = 0xB;
constexpr std::uint16_t kClearFlipFlop = 0xC;
constexpr std::uint16_t kMasterClear = 0xD;  // read: temporary register
constexpr std::uint16_t kClearMasks = 0xE;
constexpr std::uint16_t kAllMasks = 0xF;
constexpr std::uint16_t kLastChannelRegister = 0x7;
// The page register never advances: a channel's addresses wrap inside its 64 KiB.
constexpr std::size_t kAddressesPerPage = 0x10000;
constexpr int kPageShift = 16;

constexpr std::uint8_t kChannelBits = 0x03;
constexpr std::uint8_t kMaskBit = 0x04;
constexpr std::uint8_t kAutoInitBit = 0x10;
constexpr std::uint8_t kDecrementBit = 0x20;
constexpr int kTransferTypeShift = 2;
constexpr std::uint8_t kTransferTypeBits = 0x03;
constexpr std::uint8_t kReadTransfer = 0x2;  // memory to device
// Command register bit 2 stops the whole controller.
constexpr std::uint8_t kControllerDisableBit = 0x04;
// The temporary register only holds data of memory-to-memory transfers, which the PC
// never uses.
constexpr std::uint8_t kTemporaryRegister = 0x00;

// The page register of each channel, as an offset from the first page port: the PC wired
// them out of order (0x87, 0x83, 0x81, 0x82).
constexpr std::array<std::uint16_t, DmaController::kChannels> kPageRegisterOfChannel = {7, 3, 1, 2};

std::uint16_t SetByte(std::uint16_t word, bool high, std::uint8_t value) {
  return high ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
              : static_cast<std::uint16_t>((word & 0xFF00) | value);
}

std::uint8_t GetByte(std::uint16_t word, bool high) {
  return static_cast<std::uint8_t>(high ? word >> 8 : word & 0xFF);
}

}  // namespace

DmaController::DmaController(ConventionalMemory& memory) : memory_(memory) {}

void DmaController::Map(PortBus& bus) {
  bus.Map(kFirstPort, kLastPort, *this);
  bus.Map(kFirstPagePort, kLastPagePort, *this);
}

void DmaController::Connect(DmaDevice& device) {
  if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end()) {
    devices_.push_back(&device);
  }
}

void DmaController::Disconnect(DmaDevice& device) {
  devices_.erase(std::remove(devices_.begin(), devices_.end(), &device), devices_.end());
}

void DmaController::RunDevicesToPresent() {
  for (DmaDevice* device : devices_)
    device->RunToPresent();
}

std::uint8_t DmaController::In(std::uint16_t port) {
  RunDevicesToPresent();
  if (port >= kFirstPagePort && port <= kLastPagePort) {
    return page_registers_[port - kFirstPagePort];
  }
  if (port >= kFirstPort && port <= kLastPort)
    return ReadController(port - kFirstPort);
  return PortBus::kEmptyBus;
}

void DmaController::Out(std::uint16_t port, std::uint8_t value) {
  RunDevicesToPresent();
  if (port >= kFirstPagePort && port <= kLastPagePort) {
    page_registers_[port - kFirstPagePort] = value;
  } else if (port >= kFirstPort && port <= kLastPort) {
    WriteController(port - kFirstPort, value);
  }
  // A write can unmask a channel that a device has been waiting on: let it take up the
  // transfer from this moment.
  RunDevicesToPresent();
}

bool DmaController::TakeHighByte() {
  const bool high = high_byte_next_;
  high_byte_next_ = !high_byte_next_;
  return high;
}

std::uint8_t DmaController::ReadController(std::uint16_t reg) {
  if (reg <= kLastChannelRegister) {
    const Channel& channel = channels_[reg / 2];
    const bool high = TakeHighByte();
    return GetByte(reg % 2 == 0 ? channel.current_address : channel.current_count, high);
  }
  switch (reg) {
    case kStatusCommand: {
      // Terminal-count bits (0 to 3) clear when read; the request bits (4 to 7) stay 0
      // because a request is served the moment it is made.
      const std::uint8_t status = status_;
      status_ = 0;
      return status;
    }
    case kMasterClear:
      return kTemporaryRegister;
    default:
      return PortBus::kEmptyBus;
  }
}

void DmaController::WriteController(std::uint16_t reg, std::uint8_t value) {
  if (reg <= kLastChannelRegister) {
    // Writing an address or a count loads the base and the current register together.
    Channel& channel = channels_[reg / 2];
    const bool high = TakeHighByte();
    if (reg % 2 == 0) {
      channel.base_address = SetByte(channel.base_address, high, value);
      channel.current_address = SetByte(channel.current_address, high, value);
    } else {
      channel.base_count = SetByte(channel.base_count, high, value);
      channel.current_count = SetByte(channel.current_count, high, value);
    }
    return;
  }
  switch (reg) {
    case kStatusCommand:
      command_ = value;
      break;
    case kRequest:
      // Software requests only serve memory-to-memory transfers; nothing on the PC uses them.
      break;
    case kSingleMask:
      channels_[value & kChannelBits].masked = (value & kMaskBit) != 0;
      break;
    case kMode:
      channels_[value & kChannelBits].mode = value;
      break;
    case kClearFlipFlop:
      high_byte_next_ = false;
      break;
    case kMasterClear:
      MasterClear();
      break;
    case kClearMasks:
      for (Channel& channel : channels_)
        channel.masked = false;
      break;
    case kAllMasks:
      for (int i = 0; i < kChannels; ++i)
        channels_[i].masked = (value >> i & 1) != 0;
      break;
    default:
      break;
  }
}

// Like the chip's reset: command, status and flip-flop cleared, every channel masked;
// addresses, counts and modes keep their values.
void DmaController::MasterClear() {
  command_ = 0;
  status_ = 0;
  high_byte_next_ = false;
  for (Channel& channel : channels_)
    channel.masked = true;
}

bool DmaController::CanTransfer(int channel) const {
  return Exists(channel) && !channels_[channel].masked && (command_ & kControllerDisableBit) == 0;
}

bool DmaController::IsReadTransfer(const Channel& channel) {
  return (channel.mode >> kTransferTypeShift & kTransferTypeBits) == kReadTransfer;
}

bool DmaController::Step(Channel& channel) {
  channel.current_address =
      static_cast<std::uint16_t>((channel.mode & kDecrementBit) != 0 ? channel.current_address - 1
                                                                     : channel.current_address + 1);
  // The count runs down through 0 to 0xFFFF; stepping past 0 is the terminal count.
  const bool terminal_count = channel.current_count == 0;
  channel.current_count = static_cast<std::uint16_t>(channel.current_count - 1);
  if (terminal_count && (channel.mode & kAutoInitBit) != 0) {
    channel.current_address = channel.base_address;
    channel.current_count = channel.base_count;
  }
  return terminal_count;
}

std::optional<std::uint8_t> DmaController::RequestByte(int channel_number) {
  if (!CanTransfer(channel_number))
    return std::nullopt;
  Channel& channel = channels_[channel_number];
  // The page register supplies the high address bits and never advances, so the address
  // wraps inside its 64 KiB page.
  const std::uint32_t physical = PageBase(channel_number) | channel.current_address;
  const std::uint8_t value = IsReadTransfer(channel) ? memory_.Read(physical) : PortBus::kEmptyBus;
  if (Step(channel)) {
    status_ |= static_cast<std::uint8_t>(1u << channel_number);
    if ((channel.mode & kAutoInitBit) == 0)
      channel.masked = true;
  }
  return value;
}

std::size_t DmaController::Serve(Channel& channel, std::uint32_t page_base, std::size_t max_bytes,
                                 std::vector<std::uint8_t>* out, bool* terminal_count) const {
  const bool read_transfer = IsReadTransfer(channel);
  const bool down = (channel.mode & kDecrementBit) != 0;
  std::size_t served = 0;
  while (served < max_bytes) {
    // A run of requests whose addresses follow on inside the page, ending at the page's
    // edge or at the terminal count.
    const std::size_t to_edge = down ? std::size_t{channel.current_address} + 1
                                     : kAddressesPerPage - channel.current_address;
    const std::size_t to_terminal_count = std::size_t{channel.current_count} + 1;
    const std::size_t run = std::min({max_bytes - served, to_edge, to_terminal_count});
    const std::size_t at = out->size();
    out->resize(at + run, PortBus::kEmptyBus);
    if (read_transfer) {
      const std::uint32_t lowest =
          down ? channel.current_address - static_cast<std::uint32_t>(run - 1)
               : channel.current_address;
      memory_.Read(page_base | lowest, out->data() + at, run);
      if (down)
        std::reverse(out->begin() + static_cast<std::ptrdiff_t>(at), out->end());
    }
    served += run;
    const auto steps = static_cast<std::uint16_t>(run);
    channel.current_address = static_cast<std::uint16_t>(down ? channel.current_address - steps
                                                              : channel.current_address + steps);
    channel.current_count = static_cast<std::uint16_t>(channel.current_count - steps);
    if (run < to_terminal_count)
      continue;
    *terminal_count = true;
    if ((channel.mode & kAutoInitBit) == 0)
      break;
    channel.current_address = channel.base_address;
    channel.current_count = channel.base_count;
  }
  return served;
}

std::size_t DmaController::RequestBytes(int channel_number, std::size_t max_bytes,
                                        std::vector<std::uint8_t>* out) {
  if (!CanTransfer(channel_number))
    return 0;
  Channel& channel = channels_[channel_number];
  bool terminal_count = false;
  const std::size_t served =
      Serve(channel, PageBase(channel_number), max_bytes, out, &terminal_count);
  if (terminal_count) {
    status_ |= static_cast<std::uint8_t>(1u << channel_number);
    if ((channel.mode & kAutoInitBit) == 0)
      channel.masked = true;
  }
  return served;
}

void DmaController::Peek(int channel_number, std::size_t max_bytes,
                         std::vector<std::uint8_t>* out) const {
  out->clear();
  if (!CanTransfer(channel_number))
    return;
  // A copy of the channel runs through the requests; the real one stays as it is.
  Channel channel = channels_[channel_number];
  bool terminal_count = false;
  Serve(channel, PageBase(channel_number), max_bytes, out, &terminal_count);
}

bool DmaController::masked(int channel) const {
  return !Exists(channel) || channels_[channel].masked;
}

std::uint16_t DmaController::current_address(int channel) const {
  return Exists(channel) ? channels_[channel].current_address : 0;
}

std::uint32_t DmaController::BytesToTerminalCount(int channel) const {
  if (!Exists(channel))
    return 0;
  if ((channels_[channel].mode & kAutoInitBit) != 0)
    return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t{channels_[channel].current_count} + 1;
}

std::uint16_t DmaController::current_count(int channel) const {
  return Exists(channel) ? channels_[channel].current_count : 0;
}

std::uint8_t DmaController::page(int channel) const {
  return Exists(channel) ? page_registers_[kPageRegisterOfChannel[channel]] : 0;
}

std::uint32_t DmaController::PageBase(int channel) const {
  return std::uint32_t{page(channel)} << kPageShift;
}

std::uint8_t DmaController::mode(int channel) const {
  return Exists(channel) ? channels_[channel].mode : 0;
}

}  // namespace machine
