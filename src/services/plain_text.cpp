#include "services/plain_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "services/text.h"

namespace services {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kLastControlCode = 31;
// What pads a block cut short by the end of a piece: a byte that is plain text and no CR.
constexpr unsigned char kPadding = ' ';
constexpr std::size_t kBlock = kPlainTextBlock;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A line is left to the exact reader once this many blocks in a row hold no line end: it
// may reach the length at which the reader cuts a line. A line short of that, with the bytes
// of the blocks on either side, stays below the limit.
constexpr std::size_t kLongLineBlocks = kMaxTextLength / kBlock - 2;

// Bit i stands for byte i of a block.
struct BlockMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t control = 0;  // every code below 32, CR and LF included
};

struct PortableBlocks {
  static BlockMasks Load(const unsigned char* block) {
    BlockMasks masks;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      masks.cr |= block[i] == kCr ? bit : 0;
      masks.lf |= block[i] == kLf ? bit : 0;
      masks.control |= block[i] <= kLastControlCode ? bit : 0;
    }
    return masks;
  }
};

#if defined(__x86_64__)
constexpr std::size_t kSse2Lanes = 16;
constexpr std::size_t kAvx2Lanes = 32;

struct Sse2Blocks {
  static std::uint64_t Bits(__m128i matches, std::size_t lane) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(matches)))
           << lane;
  }
  static BlockMasks Load(const unsigned char* block) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i last_control = _mm_set1_epi8(static_cast<char>(kLastControlCode));
    BlockMasks masks;
    for (std::size_t lane = 0; lane < kBlock; lane += kSse2Lanes) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + lane));
      masks.cr |= Bits(_mm_cmpeq_epi8(bytes, cr), lane);
      masks.lf |= Bits(_mm_cmpeq_epi8(bytes, lf), lane);
      // Unsigned: a byte is at most 31 when the lesser of it and 31 is the byte itself.
      masks.control |= Bits(_mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes), lane);
    }
    return masks;
  }
};

struct Avx2Blocks {
  __attribute__((target("avx2"))) static std::uint64_t Bits(__m256i matches, std::size_t lane) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(matches)))
           << lane;
  }
  __attribute__((target("avx2"))) static BlockMasks Load(const unsigned char* block) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
    const __m256i last_control = _mm256_set1_epi8(static_cast<char>(kLastControlCode));
    BlockMasks masks;
    for (std::size_t lane = 0; lane < kBlock; lane += kAvx2Lanes) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + lane));
      masks.cr |= Bits(_mm256_cmpeq_epi8(bytes, cr), lane);
      masks.lf |= Bits(_mm256_cmpeq_epi8(bytes, lf), lane);
      masks.control |= Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, last_control), bytes), lane);
    }
    return masks;
  }
};
#endif

// One scan over a piece, with the masks of each block from `Blocks`.
template <typename Blocks>
class Scan {
 public:
  Scan(std::span<const unsigned char> bytes, PlainTextState& state)
      : data_(bytes.data()), size_(bytes.size()), state_(state) {}

  PlainTextRun Run(std::uint64_t max_line_ends) {
    if (state_.after_cr && size_ > 0) {
      if (data_[0] == kLf)
        at_ = 1;
      state_.after_cr = false;
    }
    first_ = at_;
    if (max_line_ends == 0 || at_ == size_)
      return Finish();
    // Blocks without a line end, counted from the line begun before this piece.
    std::size_t since_line_end = (state_.line_length + kBlock - 1) / kBlock;
    std::uint64_t carry = 0;  // the byte before the block is a CR
    while (at_ < size_) {
      const std::size_t length = std::min(kBlock, size_ - at_);
      const BlockMasks masks = MasksAt(at_, length);
      // An LF right after a CR belongs to its line end; any other code below 32 is no plain
      // text.
      const std::uint64_t line_end_lf = masks.lf & ((masks.cr << 1) | carry);
      const std::uint64_t stray = masks.control & ~masks.cr & ~line_end_lf;
      since_line_end = masks.cr != 0 ? 0 : since_line_end + 1;
      if (stray != 0 || since_line_end >= kLongLineBlocks) {
        stopped_short_ = true;
        // The LF that completes a CR just before the block is taken with it.
        if (carry != 0 && data_[at_] == kLf)
          ++at_;
        return Finish();
      }
      const auto count = static_cast<std::uint64_t>(std::popcount(masks.cr));
      if (line_ends_ + count >= max_line_ends) {
        std::uint64_t crs = masks.cr;
        for (std::uint64_t n = line_ends_ + 1; n < max_line_ends; ++n)
          crs &= crs - 1;
        at_ += static_cast<std::size_t>(std::countr_zero(crs)) + 1;
        line_ends_ = max_line_ends;
        return FinishAtLineEnd();
      }
      line_ends_ += count;
      if (masks.cr != 0)
        last_cr_block_ = at_;
      carry = masks.cr >> (kBlock - 1);
      at_ += length;
    }
    return Finish();
  }

 private:
  BlockMasks MasksAt(std::size_t offset, std::size_t length) {
    if (length == kBlock)
      return Blocks::Load(data_ + offset);
    std::array<unsigned char, kBlock> padded{};
    padded.fill(kPadding);
    std::memcpy(padded.data(), data_ + offset, length);
    return Blocks::Load(padded.data());
  }

  // Taken through a CR: the LF after it goes with it when the piece holds it.
  PlainTextRun FinishAtLineEnd() {
    if (at_ < size_ && data_[at_] == kLf)
      ++at_;
    state_.after_cr = at_ == size_ && data_[at_ - 1] == kCr;
    state_.line_length = 0;
    return Result();
  }

  PlainTextRun Finish() {
    if (at_ > first_ && data_[at_ - 1] == kCr && !stopped_short_) {
      state_.after_cr = true;
      state_.line_length = 0;
      return Result();
    }
    if (last_cr_block_ == kNone) {
      state_.line_length += at_ - first_;
      return Result();
    }
    // The line begun starts behind the last CR taken, and its LF.
    const std::size_t length = std::min(kBlock, size_ - last_cr_block_);
    const std::uint64_t crs = MasksAt(last_cr_block_, length).cr;
    std::size_t line_start =
        last_cr_block_ + kBlock - static_cast<std::size_t>(std::countl_zero(crs));
    if (line_start < at_ && data_[line_start] == kLf)
      ++line_start;
    state_.line_length = at_ - line_start;
    return Result();
  }

  PlainTextRun Result() const { return {at_, line_ends_, stopped_short_}; }

  const unsigned char* data_;
  std::size_t size_;
  PlainTextState& state_;
  std::size_t at_ = 0;
  std::size_t first_ = 0;
  std::size_t last_cr_block_ = kNone;
  std::uint64_t line_ends_ = 0;
  bool stopped_short_ = false;
};

#if defined(__x86_64__)
// The scan built for processors with AVX2, its block loads inlined into it.
__attribute__((target("avx2,popcnt"), flatten)) PlainTextRun ScanWithAvx2(
    std::span<const unsigned char> bytes, PlainTextState& state, std::uint64_t max_line_ends) {
  return Scan<Avx2Blocks>(bytes, state).Run(max_line_ends);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

}  // namespace

bool IsPlainLine(std::string_view line) {
  // Eight bytes at a time: a byte below 32 leaves its top bit set in (word - 32 in every byte)
  // and not in the word itself (the test is exact for bytes below 128, and the bytes from
  // 128 on have their top bit set in the word).
  constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kFirstGlyph = ' ';
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= line.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, line.data() + at, sizeof word);
    if (((word - kEveryByte * kFirstGlyph) & ~word & kTopBits) != 0)
      return false;
  }
  for (; at < line.size(); ++at) {
    if (static_cast<unsigned char>(line[at]) < kFirstGlyph)
      return false;
  }
  return true;
}

PlainTextRun ScanPlainText(std::span<const unsigned char> bytes, PlainTextState& state,
                           std::uint64_t max_line_ends) {
#if defined(__x86_64__)
  static const bool avx2 = HasAvx2();
  if (avx2)
    return ScanWithAvx2(bytes, state, max_line_ends);
#endif
  return ScanPlainTextBaseline(bytes, state, max_line_ends);
}

PlainTextRun ScanPlainTextBaseline(std::span<const unsigned char> bytes, PlainTextState& state,
                                   std::uint64_t max_line_ends) {
#if defined(__x86_64__)
  return Scan<Sse2Blocks>(bytes, state).Run(max_line_ends);
#else
  return Scan<PortableBlocks>(bytes, state).Run(max_line_ends);
#endif
}

}  // namespace services
