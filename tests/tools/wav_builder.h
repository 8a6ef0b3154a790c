/*
 * Builds the bytes of a RIFF file from a WavShape and a list of sample levels. WavFileOf gets the
 * two chunk bodies from FormatBody and EncodeSamples, wraps each with Chunk and joins them with
 * RiffFile. Both bodies come from the same shape, which keeps the header and the samples in step.
 * The shape's values are written as given, without a check.
 */
#pragma once

// WAV files of any layout for the clip converter's tests, built in memory.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr std::uint16_t kPcmTag = 1;
inline constexpr std::uint16_t kFloatTag = 3;

struct WavShape {
  std::uint16_t tag = kPcmTag;
  std::uint16_t channels = 1;
  std::uint32_t rate_hz = 22050;
  std::uint16_t bits = 16;
  bool extensible = false;
  std::uint16_t valid_bits = 0;  // extensible only; 0 for `bits`
};

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first: 22050 (0x5622) in four bytes gives 22 56 00 00. Bits above the given width
// are dropped.
inline void PutLittleEndian(Bytes* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutTag(Bytes* out, const std::string& tag) {
  out->insert(out->end(), tag.begin(), tag.end());
}

// A chunk with its header and, after an odd body, the pad byte.
inline Bytes Chunk(const std::string& tag, const Bytes& body) {
  Bytes out;
  PutTag(&out, tag);
  // The size leaves out the pad byte, so a 3-byte body says 3 but takes 4.
  PutLittleEndian(&out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0)
    out.push_back(0);
  return out;
}

inline Bytes FormatBody(const WavShape& shape) {
  // Bytes per frame, each sample rounded up to whole bytes: 12-bit stereo gives 2 * 2 = 4.
  const std::uint16_t block = static_cast<std::uint16_t>(shape.channels * ((shape.bits + 7) / 8));
  Bytes body;
  PutLittleEndian(&body, shape.extensible ? 0xFFFE : shape.tag, 2);
  PutLittleEndian(&body, shape.channels, 2);
  PutLittleEndian(&body, shape.rate_hz, 4);
  PutLittleEndian(&body, static_cast<std::uint64_t>(shape.rate_hz) * block, 4);
  PutLittleEndian(&body, block, 2);
  PutLittleEndian(&body, shape.bits, 2);
  if (shape.extensible) {
    // Counts the bytes that follow it: 2 + 4 + 2 and the 14 of the tail.
    PutLittleEndian(&body, 22, 2);
    PutLittleEndian(&body, shape.valid_bits != 0 ? shape.valid_bits : shape.bits, 2);
    PutLittleEndian(&body, 0, 4);  // channel mask: none named
    PutLittleEndian(&body, shape.tag, 2);
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), tail.begin(), tail.end());
  }
  return body;
}

// Levels in [-1, 1], channels interleaved, in the shape's encoding.
inline Bytes EncodeSamples(const WavShape& shape, const std::vector<double>& levels) {
  Bytes out;
  const int bytes = (shape.bits + 7) / 8;
  for (const double level : levels) {
    if (shape.tag == kFloatTag && shape.bits == 32) {
      const auto value = static_cast<float>(level);
      std::uint32_t raw = 0;
      std::memcpy(&raw, &value, sizeof raw);
      PutLittleEndian(&out, raw, 4);
    } else if (shape.tag == kFloatTag) {
      // A float shape of any width but 32 gets 8-byte doubles.
      std::uint64_t raw = 0;
      std::memcpy(&raw, &level, sizeof raw);
      PutLittleEndian(&out, raw, 8);
    } else if (bytes == 1) {
      // Unsigned, with silence at 128: -1.0 gives 0, and 1.0 would give 256, so it is clamped to
      // 255.
      out.push_back(
          static_cast<std::uint8_t>(std::clamp(std::lround(level * 128.0) + 128, 0L, 255L)));
    } else {
      // Full scale follows the whole bytes, not `bits`: 12-bit samples span the 16-bit range,
      // where 1.0 is clamped from 32768 to 32767.
      const double full = std::ldexp(1.0, 8 * bytes - 1);
      const auto value =
          static_cast<std::int64_t>(std::clamp(std::round(level * full), -full, full - 1.0));
      PutLittleEndian(&out, static_cast<std::uint64_t>(value), bytes);
    }
  }
  return out;
}

// "RIFF", its size, "WAVE" and the chunks.
inline Bytes RiffFile(const std::vector<Bytes>& chunks) {
  Bytes body;
  PutTag(&body, "WAVE");
  for (const Bytes& chunk : chunks)
    body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes out;
  PutTag(&out, "RIFF");
  // Counts "WAVE" and the chunks with their pads, but not the eight bytes of "RIFF" and this
  // field.
  PutLittleEndian(&out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes WavFileOf(const WavShape& shape, const std::vector<double>& levels) {
  return RiffFile({Chunk("fmt ", FormatBody(shape)), Chunk("data", EncodeSamples(shape, levels))});
}

}  // namespace testing_support
