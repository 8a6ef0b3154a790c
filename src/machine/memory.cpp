/*
 * Backs the emulated megabyte with one zeroed heap block and hands out parts of it. Reserve only
 * moves next_free_ upwards and nothing is given back, so a block stays valid as long as the memory
 * does. The block copies work on physical addresses and take no notice of what was reserved.
 */
#include "machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace machine {

ConventionalMemory::ConventionalMemory()
    : bytes_(static_cast<std::uint8_t*>(std::calloc(kSize, 1))) {
  if (!bytes_)
    throw std::bad_alloc();
}

void ConventionalMemory::FreeBytes::operator()(std::uint8_t* bytes) const {
  std::free(bytes);
}

std::optional<FarAddress> ConventionalMemory::Reserve(std::uint32_t length) {
  if (length == 0 || length > kDmaPageSize)
    return std::nullopt;
  std::uint32_t start = (next_free_ + 15) & ~15u;  // paragraph aligned: offset 0
  // With next_free_ 0x2FF01 and length 0x200, start is 0x2FF10 and would end beyond 0x30000, so
  // the block moves there, to segment 0x3000. The skipped bytes stay unused.
  const std::uint32_t page_end = (start & ~(kDmaPageSize - 1)) + kDmaPageSize;
  if (start + length > page_end)
    start = page_end;
  if (start + length > limit_)
    return std::nullopt;
  next_free_ = start + length;
  return FarAddress{static_cast<std::uint16_t>(start >> 4), 0};
}

void ConventionalMemory::Write(std::uint32_t physical, const std::uint8_t* data,
                               std::size_t length) {
  while (length > 0) {
    const std::uint32_t at = physical & (kSize - 1);
    // Four bytes at 0xFFFFE go as two runs: two there, two at 0.
    const std::size_t run = std::min<std::size_t>(length, kSize - at);
    std::memcpy(bytes_.get() + at, data, run);
    data += run;
    length -= run;
    physical = at + static_cast<std::uint32_t>(run);
  }
}

void ConventionalMemory::Read(std::uint32_t physical, std::uint8_t* data,
                              std::size_t length) const {
  while (length > 0) {
    const std::uint32_t at = physical & (kSize - 1);
    const std::size_t run = std::min<std::size_t>(length, kSize - at);
    std::memcpy(data, bytes_.get() + at, run);
    data += run;
    length -= run;
    physical = at + static_cast<std::uint32_t>(run);
  }
}

}  // namespace machine
