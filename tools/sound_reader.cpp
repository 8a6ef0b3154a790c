#include "tools/sound_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "tools/data_chunk.h"

namespace clip_tool {

// The stream as libsndfile's virtual I/O sees it. A read that ends early is the end of the
// file; only a fault of the stream (its badbit: a read error of the disk) counts as a failure.
struct SoundReader::Stream {
  std::istream& in;
  std::streamoff length = 0;
  bool failed = false;
};

namespace {

// Beyond these the resampler's tables grow large, and no sound file has such rates.
constexpr int kMinRateHz = 1000;
constexpr int kMaxRateHz = 1'000'000;

SoundReader::Stream& StreamOf(void* user_data) {
  return *static_cast<SoundReader::Stream*>(user_data);
}

sf_count_t StreamLength(void* user_data) {
  return StreamOf(user_data).length;
}

sf_count_t StreamSeek(sf_count_t offset, int whence, void* user_data) {
  std::istream& in = StreamOf(user_data).in;
  const std::ios::seekdir from = whence == SEEK_SET   ? std::ios::beg
                                 : whence == SEEK_CUR ? std::ios::cur
                                                      : std::ios::end;
  in.clear();
  in.seekg(offset, from);
  return in ? static_cast<sf_count_t>(in.tellg()) : -1;
}

sf_count_t StreamRead(void* bytes, sf_count_t count, void* user_data) {
  SoundReader::Stream& stream = StreamOf(user_data);
  stream.in.read(static_cast<char*>(bytes), count);
  if (stream.in.bad())
    stream.failed = true;
  const std::streamsize got = stream.in.gcount();
  // The end of the file leaves failbit and eofbit, which would stop the next seek and tell.
  stream.in.clear();
  return got;
}

sf_count_t StreamWrite(const void* /*bytes*/, sf_count_t /*count*/, void* /*user_data*/) {
  return 0;
}

sf_count_t StreamTell(void* user_data) {
  std::istream& in = StreamOf(user_data).in;
  return static_cast<sf_count_t>(in.tellg());
}

std::string WithoutFinalStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// libsndfile's reason, in a sentence of the tool's.
std::string OpenError() {
  const int code = sf_error(nullptr);
  const std::string reason = WithoutFinalStop(sf_strerror(nullptr));
  switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
      return "it is not a sound file of a format libsndfile reads (such as WAV, AIFF, FLAC, Ogg "
             "Vorbis, Opus or MP3)";
    case SF_ERR_UNSUPPORTED_ENCODING:
      return "its samples are in an encoding libsndfile cannot decode (" + reason + ")";
    case SF_ERR_SYSTEM:
      return "it cannot be read (" + reason + ")";
    case SF_ERR_MALFORMED_FILE:
      return "it is damaged or malformed (libsndfile: " + reason + ")";
    default:
      return "libsndfile cannot read it (" + reason + ")";
  }
}

}  // namespace

void SoundReader::FileCloser::operator()(sf_private_tag* file) const {
  sf_close(file);
}

std::unique_ptr<SoundReader> SoundReader::Open(std::istream& in, std::string* error) {
  in.clear();
  in.seekg(0, std::ios::end);
  auto stream =
      std::make_unique<Stream>(Stream{.in = in, .length = std::max<std::streamoff>(0, in.tellg())});
  SoundLayout layout;
  layout.data_cut_short = DataChunkCutShort(in);
  in.clear();
  in.seekg(0);
  SF_VIRTUAL_IO io{.get_filelen = StreamLength,
                   .seek = StreamSeek,
                   .read = StreamRead,
                   .write = StreamWrite,
                   .tell = StreamTell};
  SF_INFO info{};
  File file(sf_open_virtual(&io, SFM_READ, &info, stream.get()));
  if (!file) {
    *error = stream->failed ? "reading it failed (a fault of the disk)" : OpenError();
    return nullptr;
  }
  if (info.samplerate < kMinRateHz || info.samplerate > kMaxRateHz) {
    *error = "its sample rate of " + std::to_string(info.samplerate) +
             " Hz is outside 1000 to 1000000 Hz";
    return nullptr;
  }
  if (info.frames <= 0) {
    *error = "it holds no samples";
    return nullptr;
  }
  layout.channels = info.channels;
  layout.rate_hz = static_cast<std::uint32_t>(info.samplerate);
  layout.frames = static_cast<std::uint64_t>(info.frames);
  return std::unique_ptr<SoundReader>(new SoundReader(std::move(stream), std::move(file), layout));
}

SoundReader::SoundReader(std::unique_ptr<Stream> stream, File file, const SoundLayout& layout)
    : stream_(std::move(stream)), file_(std::move(file)), layout_(layout) {}

SoundReader::~SoundReader() = default;

bool SoundReader::Read(std::size_t max_frames, std::vector<float>* mono) {
  const auto channels = static_cast<std::size_t>(layout_.channels);
  samples_.resize(max_frames * channels);
  // Doubles: a float file's samples come as they are, and a float holds no 1e300.
  const sf_count_t frames =
      sf_readf_double(file_.get(), samples_.data(), static_cast<sf_count_t>(max_frames));
  if (stream_->failed)
    return false;
  if (frames < static_cast<sf_count_t>(max_frames))
    at_end_ = true;
  frames_read_ += static_cast<std::uint64_t>(frames);
  const float share = 1.0f / static_cast<float>(channels);
  for (sf_count_t frame = 0; frame < frames; ++frame) {
    const double* sample = samples_.data() + static_cast<std::size_t>(frame) * channels;
    float sum = 0.0f;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      // Beyond full scale is clipped there, in double (decoders of lossy formats overshoot,
      // and the sum of the channels holds no twice 3e38). A sample that is no number is
      // silence.
      const double value = sample[channel];
      sum += std::isfinite(value) ? static_cast<float>(std::clamp(value, -1.0, 1.0)) : 0.0f;
    }
    mono->push_back(sum * share);
  }
  return true;
}

}  // namespace clip_tool
