#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace machine {

// A real-mode far address.
struct FarAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint32_t Physical() const { return (std::uint32_t{segment} << 4) + offset; }
};

// The 1 MiB of conventional memory that the DMA controller reads. Blocks are handed out
// upwards from a fixed start, each at offset 0 of its own segment.
class ConventionalMemory {
 public:
  static constexpr std::uint32_t kSize = 1u << 20;
  static constexpr std::uint32_t kDmaPageSize = 1u << 16;
  // Where programs' data begins: below lies what DOS and the program itself would occupy.
  static constexpr std::uint32_t kFirstFree = 0x20000;

  ConventionalMemory();
  ConventionalMemory(const ConventionalMemory&) = delete;
  ConventionalMemory& operator=(const ConventionalMemory&) = delete;

  // Reserves `length` bytes that never cross a 64 KiB DMA page boundary, so an 8237
  // transfer (which never advances its page register) can cover the block whole.
  // Empty when memory is exhausted or the block is larger than a DMA page.
  std::optional<FarAddress> Reserve(std::uint32_t length);

  // Addresses wrap at 1 MiB, as on an 8086 with the A20 line off.
  std::uint8_t Read(std::uint32_t physical) const { return bytes_[physical & (kSize - 1)]; }
  void Write(std::uint32_t physical, std::uint8_t value) { bytes_[physical & (kSize - 1)] = value; }
  void Write(std::uint32_t physical, const std::uint8_t* data, std::size_t length);
  void Read(std::uint32_t physical, std::uint8_t* data, std::size_t length) const;

  // Limits what Reserve may hand out, for tests of an exhausted memory.
  void SetLimit(std::uint32_t end) { limit_ = end; }

 private:
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const;
  };
  // Zeroed pages straight from the system: the megabyte costs nothing until it is used.
  std::unique_ptr<std::uint8_t[], FreeBytes> bytes_;
  std::uint32_t next_free_ = kFirstFree;
  std::uint32_t limit_ = 0xA0000;  // conventional memory ends at 640 KiB
};

}  // namespace machine
