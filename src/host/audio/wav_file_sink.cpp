#include "host/audio/wav_file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/audio/wav_header.h"
#include "host/seam/write_all.h"

namespace host {
namespace {

// A data chunk may not grow beyond what its 32-bit size field and the RIFF size can say.
constexpr std::uint32_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 64;
// The samples follow the header.
constexpr auto kDataStart = static_cast<off_t>(kWavHeaderBytes);

}  // namespace

std::unique_ptr<WavFileSink> WavFileSink::Create(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WavFileSink> sink(new WavFileSink(fd));
  sink->WriteHeader();
  if (sink->failed_) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return sink;
}

WavFileSink::~WavFileSink() {
  if (written_bytes_ != data_bytes_)
    EndSound();
  close(fd_);
}

void WavFileSink::BeginSound(std::uint32_t rate_hz) {
  if (!rate_fixed_ && rate_hz != 0) {
    rate_hz_ = rate_hz;
    rate_fixed_ = true;
  }
}

void WavFileSink::Samples(const std::uint8_t* samples, std::size_t count) {
  if (failed_)
    return;
  if (count > kMaxDataBytes - written_bytes_) {
    dropped_bytes_ += count - (kMaxDataBytes - written_bytes_);
    count = kMaxDataBytes - written_bytes_;
  }
  // Written at once, over the pad byte that an odd length left behind.
  if (!WriteAllAt(fd_, samples, count, kDataStart + written_bytes_)) {
    failed_ = true;
    return;
  }
  written_bytes_ += static_cast<std::uint32_t>(count);
}

void WavFileSink::Retract(std::size_t count) {
  // What went beyond the size limit was the last to come and never reached the file.
  const std::size_t unwritten = std::min(count, dropped_bytes_);
  dropped_bytes_ -= unwritten;
  count -= unwritten;
  if (failed_ || count == 0)
    return;
  // Finished sounds stay as they are.
  written_bytes_ -=
      static_cast<std::uint32_t>(std::min<std::size_t>(count, written_bytes_ - data_bytes_));
  if (ftruncate(fd_, kDataStart + written_bytes_) != 0) {
    failed_ = true;
    return;
  }
  // An odd length needs its pad byte again: the cut may have taken the one after the
  // finished sounds.
  WritePad(written_bytes_);
}

void WavFileSink::EndSound() {
  dropped_bytes_ = 0;
  if (failed_ || written_bytes_ == data_bytes_)
    return;
  data_bytes_ = written_bytes_;
  WritePad(data_bytes_);
  if (!failed_)
    WriteHeader();
}

// A chunk of odd length is followed by a pad byte; the next sound writes over it.
void WavFileSink::WritePad(std::uint32_t data_end) {
  if (data_end % 2 == 0)
    return;
  const std::uint8_t pad = 0;
  if (!WriteAllAt(fd_, &pad, 1, kDataStart + data_end))
    failed_ = true;
}

void WavFileSink::WriteHeader() {
  const WavHeader header = MonoWavHeader(rate_hz_, data_bytes_);
  if (!WriteAllAt(fd_, header.data(), header.size(), 0))
    failed_ = true;
}

}  // namespace host
