#pragma once

// Writes RGBA pictures as PNG files without a compression library: the image data goes in
// stored (uncompressed) deflate blocks, which every PNG reader takes. Enough for an icon.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

namespace png_detail {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
constexpr std::uint32_t kAdlerModulus = 65521;
constexpr std::size_t kMostStoredBytes = 65535;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgba = 6;
constexpr std::uint8_t kNoFilter = 0;
constexpr std::uint8_t kZlibMethod = 0x78;  // deflate, 32 KiB window
constexpr std::uint8_t kZlibFlags = 0x01;   // no dictionary, fastest; (0x7801 % 31 == 0)
constexpr std::uint8_t kLastBlock = 0x01;   // a stored block (type 00) that ends the data

inline std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
  }
  return ~crc;
}

inline std::uint32_t Adler32(std::string_view bytes) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : bytes) {
    a = (a + static_cast<std::uint8_t>(c)) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  return b << 16 | a;
}

inline void PutBigEndian(std::uint32_t value, std::string* out) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void PutChunk(std::string_view type, std::string_view data, std::string* out) {
  PutBigEndian(static_cast<std::uint32_t>(data.size()), out);
  std::string body(type);
  body += data;
  out->append(body);
  PutBigEndian(Crc32(body), out);
}

// The zlib stream of `raw` in stored blocks.
inline std::string StoredZlib(std::string_view raw) {
  std::string out = {static_cast<char>(kZlibMethod), static_cast<char>(kZlibFlags)};
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kMostStoredBytes, raw.size() - at);
    const bool last = at + length == raw.size();
    out.push_back(static_cast<char>(last ? kLastBlock : 0));
    const auto n = static_cast<std::uint16_t>(length);
    const auto inverse = static_cast<std::uint16_t>(~n);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(inverse & 0xFF));
    out.push_back(static_cast<char>(inverse >> 8));
    out.append(raw.substr(at, length));
    at += length;
  } while (at < raw.size());
  PutBigEndian(Adler32(raw), &out);
  return out;
}

}  // namespace png_detail

// The PNG file of a picture of `width` x `height` dots given as 0xAARRGGBB, row after row.
inline std::string EncodePng(const std::vector<std::uint32_t>& argb, int width, int height) {
  using namespace png_detail;
  std::string header;
  PutBigEndian(static_cast<std::uint32_t>(width), &header);
  PutBigEndian(static_cast<std::uint32_t>(height), &header);
  header += {static_cast<char>(kBitDepth), static_cast<char>(kColourTypeRgba), 0, 0, 0};
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(static_cast<char>(kNoFilter));
    for (int x = 0; x < width; ++x) {
      const std::uint32_t dot = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)];
      for (const int shift : {16, 8, 0, 24})
        rows.push_back(static_cast<char>((dot >> shift) & 0xFF));
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk("IHDR", header, &png);
  PutChunk("IDAT", StoredZlib(rows), &png);
  PutChunk("IEND", {}, &png);
  return png;
}

}  // namespace tools
