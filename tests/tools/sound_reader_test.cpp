// The sound reader apart from the samples it gives: a file cut short, in its data chunk or in
// its stream, and a stream that fails as a disk does.
#include "tools/sound_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <ios>
#include <iterator>
#include <memory>
#include <numbers>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/audio_analysis.h"
#include "support/headless_host.h"
#include "tools/clip_converter.h"
#include "tools/data_chunk.h"
#include "tools/sound_files.h"
#include "tools/wav_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::WavShape;

constexpr std::uint32_t kRateHz = 22050;
constexpr std::size_t kFrames = 22050;  // one second
const WavShape kMono16{.rate_hz = kRateHz, .bits = 16};

// A tone, which a lossless codec cannot pack into a few bytes as it would a constant.
Bytes Tone(const WavShape& shape, std::size_t frames) {
  constexpr double kToneHz = 440.0;
  std::vector<double> levels;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / shape.rate_hz;
    levels.insert(levels.end(), shape.channels,
                  0.5 * std::sin(2.0 * std::numbers::pi * kToneHz * t));
  }
  return testing_support::WavFileOf(shape, levels);
}

void WriteBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Every file is made from a WAV file of one second by sndfile-convert, then cut to two thirds
// of its bytes or left whole.
struct CutCase {
  const char* name;
  const char* extension;  // sndfile-convert takes the format from it
  std::vector<std::string> options;
  bool cut;
  bool data_chunk_cut_short;
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.name;
}

class DataChunkTest : public ::testing::TestWithParam<CutCase> {
 protected:
  testing_support::TempDirectory dir_;
};

TEST_P(DataChunkTest, IsCutShortWhereTheFileEndsInsideIt) {
  const CutCase& c = GetParam();
  WriteBytes("source.wav", Tone(kMono16, kFrames));
  const std::string made = std::string("made.") + c.extension;
  ASSERT_TRUE(testing_support::SndfileConvert(c.options, "source.wav", made))
      << testing_support::kNoSndfileConvert;
  Bytes file = testing_support::ReadBytes(made);
  if (c.cut)
    file.resize(file.size() * 2 / 3);
  std::istringstream in(std::string(file.begin(), file.end()));
  EXPECT_EQ(clip_tool::DataChunkCutShort(in), c.data_chunk_cut_short);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DataChunkTest,
    ::testing::Values(
        CutCase{"Wav", "wav", {}, false, false}, CutCase{"WavCut", "wav", {}, true, true},
        CutCase{"WavBigEndian", "wav", {"-endian=big"}, false, false},
        CutCase{"WavBigEndianCut", "wav", {"-endian=big"}, true, true},
        CutCase{"Aiff", "aiff", {}, false, false}, CutCase{"AiffCut", "aiff", {}, true, true},
        CutCase{"AifcCut", "aiff", {"-endian=little"}, true, true},
        // Formats without such a chunk: their frames are counted as they are read.
        CutCase{"FlacCut", "flac", {}, true, false}, CutCase{"Wave64Cut", "w64", {}, true, false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(DataChunkTest, ChunksBeforeTheDataChunkAreSteppedOver) {
  using testing_support::Chunk;
  const Bytes samples(100, 0x80);
  const Bytes whole = testing_support::RiffFile(
      {Chunk("fmt ", testing_support::FormatBody({.rate_hz = kRateHz, .bits = 8})),
       Chunk("JUNK", Bytes(3, 0xAA)), Chunk("data", samples)});
  for (const std::size_t size : {whole.size(), whole.size() - 1, whole.size() - samples.size()}) {
    const Bytes file = Cut(whole, size);
    std::istringstream in(std::string(file.begin(), file.end()));
    EXPECT_EQ(clip_tool::DataChunkCutShort(in), size < whole.size()) << size << " bytes";
  }
  for (const Bytes& other : {Bytes{}, Bytes{'n', 'o', ' ', 's', 'o', 'u', 'n', 'd'}}) {
    std::istringstream in(std::string(other.begin(), other.end()));
    EXPECT_FALSE(clip_tool::DataChunkCutShort(in));
  }
}

struct Reading {
  clip_tool::SoundLayout layout;
  std::uint64_t frames_read = 0;
  bool at_end = false;
};

Reading ReadToTheEnd(const Bytes& file) {
  std::istringstream in(std::string(file.begin(), file.end()));
  std::string error;
  const auto reader = clip_tool::SoundReader::Open(in, &error);
  Reading reading;
  EXPECT_TRUE(reader) << error;
  if (!reader)
    return reading;
  std::vector<float> mono;
  while (!reader->at_end() && reader->Read(kFrames, &mono)) {
  }
  reading = {reader->layout(), reader->frames_read(), reader->at_end()};
  EXPECT_EQ(mono.size(), reading.frames_read);
  return reading;
}

// A WAV or AIFF file whose data chunk is cut counts the whole frames it holds; a file of
// another format counts the frames its header announces, and reading ends before them.
TEST(SoundReaderTest, FileCutShortIsToldApartFromAWholeOne) {
  testing_support::TempDirectory dir;
  WriteBytes("source.wav", Tone(kMono16, kFrames));
  const Bytes wav = testing_support::ReadBytes("source.wav");
  ASSERT_TRUE(testing_support::SndfileConvert({}, "source.wav", "made.aiff"));
  ASSERT_TRUE(testing_support::SndfileConvert({}, "source.wav", "made.flac"));

  const Reading whole = ReadToTheEnd(wav);
  EXPECT_FALSE(whole.layout.data_cut_short);
  EXPECT_EQ(whole.layout.frames, kFrames);
  EXPECT_EQ(whole.frames_read, kFrames);

  const Bytes aiff = testing_support::ReadBytes("made.aiff");
  const Reading cut_aiff = ReadToTheEnd(Cut(aiff, aiff.size() - 1001));  // 500 frames and a half
  EXPECT_TRUE(cut_aiff.layout.data_cut_short);
  EXPECT_EQ(cut_aiff.layout.frames, kFrames - 501);
  EXPECT_EQ(cut_aiff.frames_read, kFrames - 501);

  const Bytes flac = testing_support::ReadBytes("made.flac");
  const Reading cut_flac = ReadToTheEnd(Cut(flac, flac.size() * 2 / 3));
  EXPECT_FALSE(cut_flac.layout.data_cut_short);
  EXPECT_EQ(cut_flac.layout.frames, kFrames);
  EXPECT_TRUE(cut_flac.at_end);
  EXPECT_LT(cut_flac.frames_read, kFrames);
  EXPECT_GT(cut_flac.frames_read, 0u);
}

// A stream buffer over bytes in memory that fails as a disk does (its read throws, which
// the stream takes as a fault: badbit) once `good` bytes have been read.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(const Bytes& bytes, std::size_t good) : bytes_(bytes.begin(), bytes.end()) {
    char* begin = bytes_.data();
    setg(begin, begin, begin + std::min(good, bytes_.size()));
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    throw std::ios_base::failure("the disk failed");
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode /*which*/) override {
    const off_type base = from == std::ios_base::beg   ? 0
                          : from == std::ios_base::cur ? gptr() - eback()
                                                       : static_cast<off_type>(bytes_.size());
    return seekpos(base + offset, std::ios_base::in);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode /*which*/) override {
    const auto at = static_cast<std::size_t>(off_type(position));
    if (at > bytes_.size())
      return pos_type(off_type(-1));
    // The failure stays where it began: a seek does not mend the disk.
    char* begin = bytes_.data();
    setg(begin, begin + std::min(at, good_end()), begin + good_end());
    return position;
  }

 private:
  std::size_t good_end() const { return static_cast<std::size_t>(egptr() - eback()); }

  std::vector<char> bytes_;
};

TEST(SoundReaderTest, DiskThatFailsInTheHeaderRefusesTheFile) {
  const Bytes file = Tone(kMono16, kFrames);
  FailingBuffer buffer(file, 20);
  std::istream in(&buffer);
  std::string error;
  EXPECT_FALSE(clip_tool::SoundReader::Open(in, &error));
  EXPECT_EQ(error, "reading it failed (a fault of the disk)");
}

TEST(SoundReaderTest, DiskThatFailsInTheSamplesStopsTheClip) {
  const Bytes file = Tone(kMono16, kFrames);
  FailingBuffer buffer(file, file.size() / 2);
  std::istream in(&buffer);
  std::string error;
  const auto reader = clip_tool::SoundReader::Open(in, &error);
  ASSERT_TRUE(reader) << error;
  clip_tool::Clip clip;
  EXPECT_FALSE(clip_tool::ConvertToClip(*reader, &clip));
}

}  // namespace
