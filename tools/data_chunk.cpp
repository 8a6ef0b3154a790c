#include "tools/data_chunk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace clip_tool {
namespace {

constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kContainerBytes = 12;   // "RIFF", size, "WAVE"; "FORM", size, "AIFF"
constexpr std::size_t kChunkHeaderBytes = 8;  // tag, size
constexpr std::size_t kFormTypeAt = 8;
constexpr int kBitsPerByte = 8;

using Header = std::array<char, kContainerBytes>;

bool TagIs(const char* bytes, const char* tag) {
  return std::memcmp(bytes, tag, kTagBytes) == 0;
}

std::uint32_t Size(const char* bytes, bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < kTagBytes; ++i) {
    const std::size_t at = big_endian ? i : kTagBytes - 1 - i;
    value = (value << kBitsPerByte) | static_cast<std::uint8_t>(bytes[at]);
  }
  return value;
}

bool ReadAt(std::istream& in, std::uint64_t offset, char* bytes, std::size_t count) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes, static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

}  // namespace

bool DataChunkCutShort(std::istream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  const auto end = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  Header header{};
  if (!ReadAt(in, 0, header.data(), header.size()))
    return false;
  const char* form_type = header.data() + kFormTypeAt;
  const bool wav =
      (TagIs(header.data(), "RIFF") || TagIs(header.data(), "RIFX")) && TagIs(form_type, "WAVE");
  const bool aiff =
      TagIs(header.data(), "FORM") && (TagIs(form_type, "AIFF") || TagIs(form_type, "AIFC"));
  if (!wav && !aiff)
    return false;
  const bool big_endian = !TagIs(header.data(), "RIFF");
  const char* data_tag = wav ? "data" : "SSND";
  // The container's size is not trusted (writers that stream often leave it wrong): the
  // chunks are followed to the end of the file.
  std::uint64_t at = kContainerBytes;
  std::array<char, kChunkHeaderBytes> chunk{};
  while (at + kChunkHeaderBytes <= end && ReadAt(in, at, chunk.data(), chunk.size())) {
    const std::uint64_t size = Size(chunk.data() + kTagBytes, big_endian);
    const std::uint64_t body = at + kChunkHeaderBytes;
    if (TagIs(chunk.data(), data_tag))
      return body + size > end;
    // A chunk of odd length is followed by a pad byte.
    at = body + size + (size & 1U);
  }
  return false;
}

}  // namespace clip_tool
