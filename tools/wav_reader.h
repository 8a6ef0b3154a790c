#pragma once

// Reads the samples of a WAV file of linear PCM or floating-point samples, whatever its rate
// and channel count, as levels: the RIFF chunks are walked, "fmt " and "data" read, every
// other chunk skipped.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace clip_tool {

enum class SampleEncoding {
  kUnsignedInteger,  // 8-bit PCM: 0x80 is silence
  kSignedInteger,    // PCM of 9 to 32 bits, little-endian, left-justified in its bytes
  kFloat,            // IEEE floating point, 32 or 64 bits
};

struct WavFormat {
  SampleEncoding encoding = SampleEncoding::kSignedInteger;
  std::uint16_t channels = 0;
  std::uint32_t rate_hz = 0;
  std::uint16_t sample_bytes = 0;  // of one channel's sample
  std::uint16_t valid_bits = 0;    // what the file says the samples hold
};

// Where the samples are and what they are.
struct WavLayout {
  WavFormat format;
  std::uint64_t data_offset = 0;
  std::uint64_t frames = 0;     // whole frames present (a file cut short counts what it has)
  bool data_cut_short = false;  // the data chunk announces more than the file holds
};

// The layout of the WAV file in `in` (positioned anywhere), or nullopt and *error (a sentence
// without the file's name) when it is not a WAV file this reader understands.
std::optional<WavLayout> ReadWavLayout(std::istream& in, std::string* error);

// Reads up to `max_frames` frames from the reader's place (it starts at the first frame) as
// levels in [-1, 1], every frame mixed to mono by the mean of its channels. Fewer come at the
// end of the samples.
class WavSampleReader {
 public:
  WavSampleReader(std::istream& in, const WavLayout& layout);

  // False when the stream fails before the end of the samples.
  bool Read(std::size_t max_frames, std::vector<float>* mono);
  std::uint64_t frames_left() const { return frames_left_; }

 private:
  float Level(const std::uint8_t* sample) const;

  std::istream& in_;
  WavFormat format_;
  std::uint64_t frames_left_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace clip_tool
