/*
 * Turns a RIFF WAVE stream into mono float levels in two stages. ReadWavLayout walks the chunks,
 * has ParseFormat check the format chunk, and stops at the first data chunk with a WavLayout. A
 * WavSampleReader built from that layout seeks to the samples and reads them block by block, with
 * Level converting each one. Both stages move the caller's stream, so it must outlive the reader
 * and must not be repositioned between Read calls. ParseFormat's checks are what let the later
 * code divide by the frame size and decode samples without checking again.
 */
#include "tools/wav_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace clip_tool {
namespace {

constexpr std::size_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderBytes = 8;  // tag, size
constexpr std::uint32_t kPlainFormatBytes = 16;
// The 16 plain bytes, a 2-byte extension size and the 22-byte extension: 16 + 2 + 22 = 40.
constexpr std::uint32_t kExtensibleFormatBytes = 40;
constexpr std::uint16_t kExtensionBytes = 22;

constexpr std::uint16_t kPcmTag = 0x0001;
constexpr std::uint16_t kFloatTag = 0x0003;
constexpr std::uint16_t kExtensibleTag = 0xFFFE;

// Offsets in the format chunk.
constexpr std::size_t kTagAt = 0;
constexpr std::size_t kChannelsAt = 2;
constexpr std::size_t kRateAt = 4;
constexpr std::size_t kBlockAlignAt = 12;
constexpr std::size_t kBitsAt = 14;
constexpr std::size_t kExtensionSizeAt = 16;
constexpr std::size_t kValidBitsAt = 18;
constexpr std::size_t kSubFormatAt = 24;
// The sub-format GUID of an extensible format is the plain format tag followed by these bytes
// (KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT differ only in the tag).
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Beyond these the resampler's tables grow large, and no sound file has such rates.
constexpr std::uint32_t kMinRateHz = 1000;
constexpr std::uint32_t kMaxRateHz = 1'000'000;

constexpr int kBitsPerByte = 8;
constexpr std::uint16_t kMaxIntegerBytes = 4;
constexpr float kUnsignedMidpoint = 128.0f;
// 2^31, the magnitude of the lowest 32-bit sample, so that one maps to exactly -1.
constexpr double kFullScale32 = 2147483648.0;

// Goes from the last byte to the first, so the last ends up highest: 0x44 0xAC becomes 0xAC, then
// 0xAC44 (44100). `count` is at most 4; a fifth byte would push the top one out.
std::uint32_t LittleEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << kBitsPerByte) | bytes[i];
  return value;
}

// Neither this nor Read32 checks bounds: the caller must already know that the field lies inside
// `bytes`.
std::uint16_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(LittleEndian(bytes.data() + at, 2));
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return LittleEndian(bytes.data() + at, 4);
}

// False when fewer than `count` bytes could be read. `bytes` has the full size even then, so its
// size says nothing about success.
bool ReadAt(std::istream& in, std::uint64_t offset, std::size_t count,
            std::vector<std::uint8_t>* bytes) {
  bytes->resize(count);
  // A short read leaves the fail bit set, and seekg does nothing on a failed stream.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

bool TagIs(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* tag) {
  return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::string Hex4(std::uint16_t value) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  std::string text = "0x";
  // Takes the hex digits from the highest down and keeps leading zeros: 2 gives "0x0002".
  for (int shift = 12; shift >= 0; shift -= 4)
    text += kDigits[(value >> shift) & 0xF];
  return text;
}

// The format chunk's fields, checked; nullopt and *error when they describe samples this
// reader cannot take.
std::optional<WavFormat> ParseFormat(const std::vector<std::uint8_t>& chunk, std::string* error) {
  if (chunk.size() < kPlainFormatBytes) {
    *error = "its format chunk is too short";
    return std::nullopt;
  }
  std::uint16_t tag = Read16(chunk, kTagAt);
  const std::uint16_t bits = Read16(chunk, kBitsAt);
  std::uint16_t valid_bits = bits;
  const bool extensible = tag == kExtensibleTag;
  if (extensible) {
    if (chunk.size() < kExtensibleFormatBytes ||
        Read16(chunk, kExtensionSizeAt) < kExtensionBytes) {
      *error = "its extensible format chunk is too short";
      return std::nullopt;
    }
    valid_bits = Read16(chunk, kValidBitsAt);
    // From here on the sub-format's tag stands in for the extensible one, so both kinds of format
    // go through the same checks below.
    tag = Read16(chunk, kSubFormatAt);
    // The tail starts after the 2-byte tag and ends at 24 + 2 + 14 = 40, just inside the size
    // checked above.
    if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(),
                    chunk.begin() + kSubFormatAt + 2)) {
      *error = "its extensible format names a sub-format that is not PCM or floating point";
      return std::nullopt;
    }
  }
  if (tag != kPcmTag && tag != kFloatTag) {
    *error = "its samples are compressed (format tag " + Hex4(tag) +
             "); only PCM and floating-point samples can be read";
    return std::nullopt;
  }
  WavFormat format;
  format.channels = Read16(chunk, kChannelsAt);
  format.rate_hz = Read32(chunk, kRateAt);
  const std::uint16_t block_bytes = Read16(chunk, kBlockAlignAt);
  if (format.channels == 0) {
    *error = "its format names no channels";
    return std::nullopt;
  }
  if (format.rate_hz < kMinRateHz || format.rate_hz > kMaxRateHz) {
    *error = "its sample rate of " + std::to_string(format.rate_hz) +
             " Hz is outside 1000 to 1000000 Hz";
    return std::nullopt;
  }
  // Safe to divide only after the zero-channel check above. A remainder is lost here and caught by
  // the modulo below. Stereo 20-bit samples in 6-byte frames give 3 bytes each: a plain format
  // says 20 bits, (20 + 7) / 8 = 3, while an extensible one must say 24 with 20 valid.
  format.sample_bytes = static_cast<std::uint16_t>(block_bytes / format.channels);
  // A plain format gives the bits the samples hold, rounded up to whole bytes in the frame;
  // an extensible one gives the bytes' bits, and the bits that count apart.
  const bool frame_fits =
      block_bytes % format.channels == 0 && format.sample_bytes != 0 &&
      (extensible ? bits == format.sample_bytes * kBitsPerByte && valid_bits <= bits
                  : (bits + kBitsPerByte - 1) / kBitsPerByte == format.sample_bytes);
  if (!frame_fits || bits == 0) {
    *error = "its frames of " + std::to_string(block_bytes) + " bytes do not hold " +
             std::to_string(bits) + "-bit samples for " + std::to_string(format.channels) +
             (format.channels == 1 ? " channel" : " channels");
    return std::nullopt;
  }
  // Zero valid bits in an extensible format are taken to mean that all the bits count.
  format.valid_bits = valid_bits == 0 ? bits : valid_bits;
  if (tag == kFloatTag) {
    if (format.sample_bytes != sizeof(float) && format.sample_bytes != sizeof(double)) {
      *error = std::to_string(bits) + "-bit floating-point samples are not supported";
      return std::nullopt;
    }
    format.encoding = SampleEncoding::kFloat;
  } else if (format.sample_bytes > kMaxIntegerBytes) {
    *error = std::to_string(bits) + "-bit PCM samples are not supported (32 at most)";
    return std::nullopt;
  } else {
    format.encoding = format.sample_bytes == 1 ? SampleEncoding::kUnsignedInteger
                                               : SampleEncoding::kSignedInteger;
  }
  return format;
}

}  // namespace

std::optional<WavLayout> ReadWavLayout(std::istream& in, std::string* error) {
  in.clear();
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure; without the clamp that would turn into a huge unsigned end.
  const auto end = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  std::vector<std::uint8_t> bytes;
  // The form is checked before the container tag, so that a RIFX or RF64 file gets its own message
  // below.
  if (!ReadAt(in, 0, kRiffHeaderBytes, &bytes) || !TagIs(bytes, 8, "WAVE")) {
    *error = "it is not a WAV file";
    return std::nullopt;
  }
  if (!TagIs(bytes, 0, "RIFF")) {
    *error = TagIs(bytes, 0, "RIFX") || TagIs(bytes, 0, "RF64")
                 ? "it is a big-endian or 64-bit WAV file, which is not supported"
                 : "it is not a WAV file";
    return std::nullopt;
  }
  // The RIFF size is not trusted: writers that stream often leave it wrong. The chunks are
  // followed to the end of the file instead.
  std::optional<WavFormat> format;
  // 64 bits wide, because a chunk size near 4 GiB added to a 32-bit offset would wrap and could
  // send the walk backwards.
  std::uint64_t at = kRiffHeaderBytes;
  // This also keeps `end - body` below from going under zero. A chunk size that leads past the end
  // simply ends the walk.
  while (at + kChunkHeaderBytes <= end) {
    if (!ReadAt(in, at, kChunkHeaderBytes, &bytes))
      break;
    const std::uint32_t size = Read32(bytes, 4);
    const std::uint64_t body = at + kChunkHeaderBytes;
    // A chunk that announces 1000 bytes with 600 left in the file has 600 present.
    const std::uint64_t present = std::min<std::uint64_t>(size, end - body);
    if (TagIs(bytes, 0, "fmt ")) {
      std::vector<std::uint8_t> chunk;
      // ParseFormat looks at no more than 40 bytes, so a huge announced size costs no memory.
      if (!ReadAt(in, body, std::min<std::uint64_t>(present, kExtensibleFormatBytes), &chunk)) {
        *error = "its format chunk cannot be read";
        return std::nullopt;
      }
      format = ParseFormat(chunk, error);
      if (!format)
        return std::nullopt;
    } else if (TagIs(bytes, 0, "data")) {
      if (!format) {
        *error = "its samples come before their format chunk";
        return std::nullopt;
      }
      const std::uint64_t frame_bytes =
          static_cast<std::uint64_t>(format->sample_bytes) * format->channels;
      WavLayout layout;
      layout.format = *format;
      layout.data_offset = body;
      // Drops a partial last frame: 10 bytes of 4-byte frames make 2 frames.
      layout.frames = present / frame_bytes;
      layout.data_cut_short = present < size;
      if (layout.frames == 0) {
        *error = "it holds no samples";
        return std::nullopt;
      }
      return layout;
    }
    // A chunk of odd length is followed by a pad byte.
    at = body + size + (size & 1U);
  }
  *error = format ? "it holds no samples (no data chunk)" : "it has no format chunk";
  return std::nullopt;
}

WavSampleReader::WavSampleReader(std::istream& in, const WavLayout& layout)
    : in_(in), format_(layout.format), frames_left_(layout.frames) {
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(layout.data_offset));
}

// Appends to `mono` without clearing it. At the end of the samples it returns true and adds
// nothing, so a loop must stop on frames_left(). On failure nothing is appended and the count
// stays, though the stream may have moved.
bool WavSampleReader::Read(std::size_t max_frames, std::vector<float>* mono) {
  // The minimum is taken in 64 bits and never exceeds `max_frames`, so the cast loses nothing.
  const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(max_frames, frames_left_));
  const std::size_t frame_bytes = static_cast<std::size_t>(format_.sample_bytes) * format_.channels;
  bytes_.resize(frames * frame_bytes);
  in_.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  if (static_cast<std::size_t>(in_.gcount()) != bytes_.size())
    return false;
  frames_left_ -= frames;
  // Each level lies in [-1, 1], so the mean does too, give or take rounding: stereo levels 1 and 0
  // mix to 0.5.
  const float share = 1.0f / static_cast<float>(format_.channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const std::uint8_t* sample = bytes_.data() + frame * frame_bytes;
    float sum = 0.0f;
    for (std::uint16_t channel = 0; channel < format_.channels; ++channel) {
      sum += Level(sample);
      sample += format_.sample_bytes;
    }
    mono->push_back(sum * share);
  }
  return true;
}

float WavSampleReader::Level(const std::uint8_t* sample) const {
  switch (format_.encoding) {
    case SampleEncoding::kUnsignedInteger:
      // 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
      return (static_cast<float>(sample[0]) - kUnsignedMidpoint) / kUnsignedMidpoint;
    case SampleEncoding::kSignedInteger: {
      // The sample's top byte becomes the top byte of a 32-bit value: its sign bit in place.
      const int shift = (kMaxIntegerBytes - format_.sample_bytes) * kBitsPerByte;
      // The 24-bit sample 00 00 C0 reads as 0xC00000, shifts by 8 to 0xC0000000 and, as a signed
      // value over 2^31, gives -0.5. One divisor thus serves every width.
      const std::uint32_t bits = LittleEndian(sample, format_.sample_bytes) << shift;
      return static_cast<float>(static_cast<std::int32_t>(bits) / kFullScale32);
    }
    case SampleEncoding::kFloat: {
      static_assert(std::endian::native == std::endian::little, "WAV floats are little-endian");
      double value = 0.0;
      if (format_.sample_bytes == sizeof(float)) {
        float single = 0.0f;
        // Copied rather than read through a cast pointer, which the aliasing rules forbid for a
        // byte buffer.
        std::memcpy(&single, sample, sizeof single);
        value = single;
      } else {
        std::memcpy(&value, sample, sizeof value);
      }
      // Beyond full scale is clipped there, in double: a float holds no 1e300 and the sum of
      // the channels no twice 3e38. A sample that is not a number is silence.
      return std::isfinite(value) ? static_cast<float>(std::clamp(value, -1.0, 1.0)) : 0.0f;
    }
  }
  // Every enumerator returns above; this covers a value outside the enum.
  return 0.0f;
}

}  // namespace clip_tool
