/*
 * Hands out blocks by moving next_free_ upwards; nothing is given back singly, and the bytes are
 * freed with the object.
 */
#include "machine/memory.h"

#include <cstdlib>
#include <new>

namespace machine {

ConventionalMemory::ConventionalMemory()
    : bytes_(static_cast<std::uint8_t*>(std::calloc(kSize, 1))) {
  if (!bytes_)
    throw std::bad_alloc();
}

// Memory from calloc must go back through free, not delete[].
void ConventionalMemory::FreeBytes::operator()(std::uint8_t* bytes) const {
  std::free(bytes);
}

std::optional<FarAddress> ConventionalMemory::Reserve(std::uint32_t length) {
  if (length == 0 || length > kDmaPageSize)
    return std::nullopt;
  std::uint32_t start = (next_free_ + 15) & ~15u;  // paragraph aligned: offset 0
  const std::uint32_t page_end = (start & ~(kDmaPageSize - 1)) + kDmaPageSize;
  // With start 0x2FF00 and length 0x200 the block would cross 0x30000, so it moves there; the gap
  // is not used later.
  if (start + length > page_end)
    start = page_end;
  if (start + length > limit_)
    return std::nullopt;
  next_free_ = start + length;
  return FarAddress{static_cast<std::uint16_t>(start >> 4), 0};
}

void ConventionalMemory::Write(std::uint32_t physical, const std::uint8_t* data,
                               std::size_t length) {
  // Each byte's address wraps separately: two bytes at 0xFFFFF land at 0xFFFFF and 0.
  for (std::size_t i = 0; i < length; ++i)
    Write(physical + static_cast<std::uint32_t>(i), data[i]);
}

void ConventionalMemory::Read(std::uint32_t physical, std::uint8_t* data,
                              std::size_t length) const {
  for (std::size_t i = 0; i < length; ++i)
    data[i] = Read(physical + static_cast<std::uint32_t>(i));
}

}  // namespace machine
