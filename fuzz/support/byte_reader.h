#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// Reads a fuzz input front to back; past the end every read gives zeros, so any input is
// a complete program of operations.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return next_ == size_; }
  std::size_t left() const { return size_ - next_; }

  std::uint8_t Byte() { return empty() ? 0 : data_[next_++]; }
  std::uint16_t Word() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  // Up to `length` bytes, fewer when the input ends first.
  std::string Text(std::size_t length) {
    const std::size_t taken = std::min(length, left());
    std::string text(reinterpret_cast<const char*>(data_ + next_), taken);
    next_ += taken;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

}  // namespace testing_support
