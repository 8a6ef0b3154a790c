#pragma once

// Reads the samples of a sound file in any format libsndfile reads (WAV of any PCM, float or
// ADPCM layout, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the rest), whatever its rate and channel
// count, as levels mixed to mono. The file is read from a stream, through libsndfile's
// virtual I/O.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace clip_tool {

struct SoundLayout {
  int channels = 0;
  std::uint32_t rate_hz = 0;
  std::uint64_t frames = 0;     // as the file announces them; for a WAV or AIFF file whose
                                // data chunk is cut short, the whole frames present
  bool data_cut_short = false;  // the data chunk announces more than the file holds
};

class SoundReader {
 public:
  // The sound in `in` (positioned anywhere), or nullptr and *error (a sentence without the
  // file's name) when it is no sound file that can be read.
  static std::unique_ptr<SoundReader> Open(std::istream& in, std::string* error);
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;
  SoundReader(SoundReader&&) = delete;
  SoundReader& operator=(SoundReader&&) = delete;

  const SoundLayout& layout() const { return layout_; }

  // Reads up to `max_frames` frames from the reader's place (it starts at the first frame) as
  // levels in [-1, 1], every frame mixed to mono by the mean of its channels; beyond full
  // scale is clipped, and a sample that is no number is silence. Fewer come at the end of the
  // samples. False when the stream fails (a fault of the disk).
  bool Read(std::size_t max_frames, std::vector<float>* mono);
  // The samples are read to their end, which may come before the frames announced.
  bool at_end() const { return at_end_; }
  std::uint64_t frames_read() const { return frames_read_; }

  struct Stream;  // what libsndfile's virtual I/O reads through

 private:
  struct FileCloser {
    void operator()(sf_private_tag* file) const;
  };
  using File = std::unique_ptr<sf_private_tag, FileCloser>;

  SoundReader(std::unique_ptr<Stream> stream, File file, const SoundLayout& layout);

  std::unique_ptr<Stream> stream_;
  File file_;
  SoundLayout layout_;
  std::uint64_t frames_read_ = 0;
  bool at_end_ = false;
  std::vector<double> samples_;
};

}  // namespace clip_tool
