/*
 * Checks the machine's one-mebibyte memory: how Reserve hands out blocks for DMA, how addresses
 * wrap, and how a segment and offset make a physical address.
 */
#include "machine/memory.h"

#include <gtest/gtest.h>

namespace {

using machine::ConventionalMemory;

TEST(ConventionalMemoryTest, BlocksStartAtOffsetZeroAndNeverCrossADmaPage) {
  ConventionalMemory memory;
  // Sizes that leave the next block straddling a page boundary unless it is moved.
  const std::uint32_t lengths[] = {32767, 32767, 32767, 100, 65536, 1, 40000, 40000};
  std::uint32_t previous_end = 0;
  for (std::uint32_t length : lengths) {
    SCOPED_TRACE(length);
    const auto block = memory.Reserve(length);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->offset, 0);
    const std::uint32_t start = block->Physical();
    EXPECT_GE(start, ConventionalMemory::kFirstFree);
    EXPECT_GE(start, previous_end);
    // The first and last byte must share their upper bits, because the DMA address wraps inside a
    // 64 KiB page. The 65536-byte block therefore needs a page to itself.
    EXPECT_EQ(start >> 16, (start + length - 1) >> 16);
    previous_end = start + length;
  }
}

TEST(ConventionalMemoryTest, RefusesEmptyOversizedAndExhaustedRequests) {
  ConventionalMemory memory;
  EXPECT_FALSE(memory.Reserve(0).has_value());
  EXPECT_FALSE(memory.Reserve(ConventionalMemory::kDmaPageSize + 1).has_value());
  // Leaves room for exactly 1000 bytes, so the next request fails even for one.
  memory.SetLimit(ConventionalMemory::kFirstFree + 1000);
  EXPECT_TRUE(memory.Reserve(1000).has_value());
  EXPECT_FALSE(memory.Reserve(1).has_value());
}

TEST(ConventionalMemoryTest, AddressesWrapAtOneMebibyte) {
  ConventionalMemory memory;
  memory.Write(ConventionalMemory::kSize + 5, 0x42);
  EXPECT_EQ(memory.Read(5), 0x42);
  const std::uint8_t data[] = {1, 2, 3};
  // The 1 goes to the last address, the 2 to address 0 and the 3 to address 1.
  memory.Write(ConventionalMemory::kSize - 1, data, 3);
  std::uint8_t back[3] = {};
  memory.Read(ConventionalMemory::kSize - 1, back, 3);
  EXPECT_EQ(memory.Read(0), 2);
  EXPECT_EQ(back[2], 3);
}

TEST(FarAddressTest, PhysicalIsSegmentTimesSixteenPlusOffset) {
  EXPECT_EQ((machine::FarAddress{0x2345, 0}.Physical()), 0x23450u);
  // 0xFFFF0 + 0xFFFF lies above one mebibyte; Physical does not wrap it.
  EXPECT_EQ((machine::FarAddress{0xFFFF, 0xFFFF}.Physical()), 0x10FFEFu);
}

}  // namespace
