#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The header of a canonical WAV file of 8-bit unsigned mono samples: RIFF, a 16-byte PCM
// format chunk, the head of the data chunk. Free of everything else, so that the build's
// own clip tool writes the same header as the program.
namespace host {

inline constexpr std::size_t kWavHeaderBytes = 44;

using WavHeader = std::array<std::uint8_t, kWavHeaderBytes>;

// A data chunk of odd length is followed by a pad byte, which the RIFF size counts.
constexpr WavHeader MonoWavHeader(std::uint32_t rate_hz, std::uint32_t data_bytes) {
  constexpr std::uint32_t kFormatChunkBytes = 16;
  constexpr std::uint16_t kPcmFormat = 1;
  constexpr std::uint16_t kMonoChannels = 1;
  constexpr std::uint16_t kFrameBytes = 1;
  constexpr std::uint16_t kSampleBits = 8;
  // The RIFF size counts what follows its tag and itself: the rest of the header, the data
  // and the pad byte.
  constexpr std::uint32_t kRiffTagAndSizeBytes = 8;
  constexpr auto kHeaderAfterRiffSize =
      static_cast<std::uint32_t>(kWavHeaderBytes) - kRiffTagAndSizeBytes;

  WavHeader header{};
  std::size_t at = 0;
  const auto tag = [&](std::string_view four) {
    for (const char c : four)
      header[at++] = static_cast<std::uint8_t>(c);
  };
  const auto little_endian = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  tag("RIFF");
  little_endian(kHeaderAfterRiffSize + data_bytes + data_bytes % 2, 4);
  tag("WAVE");
  tag("fmt ");
  little_endian(kFormatChunkBytes, 4);
  little_endian(kPcmFormat, 2);
  little_endian(kMonoChannels, 2);
  little_endian(rate_hz, 4);
  little_endian(rate_hz * kFrameBytes, 4);  // bytes a second
  little_endian(kFrameBytes, 2);
  little_endian(kSampleBits, 2);
  tag("data");
  little_endian(data_bytes, 4);
  return header;
}

}  // namespace host
