#include "host/audio/wav_file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/write_all.h"

namespace host {
namespace {

// A data chunk may not grow beyond what its 32-bit size field and the RIFF size can say.
constexpr std::uint32_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 64;

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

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
  if (!WriteAllAt(fd_, samples, count, kHeaderBytes + static_cast<off_t>(written_bytes_))) {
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
  if (ftruncate(fd_, kHeaderBytes + static_cast<off_t>(written_bytes_)) != 0) {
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
  if (!WriteAllAt(fd_, &pad, 1, kHeaderBytes + static_cast<off_t>(data_end)))
    failed_ = true;
}

void WavFileSink::WriteHeader() {
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLittleEndian(&h[4], 36 + data_bytes_ + data_bytes_ % 2, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLittleEndian(&h[16], 16, 4);  // format chunk size
  PutLittleEndian(&h[20], 1, 2);   // PCM
  PutLittleEndian(&h[22], 1, 2);   // mono
  PutLittleEndian(&h[24], rate_hz_, 4);
  PutLittleEndian(&h[28], rate_hz_, 4);  // bytes a second
  PutLittleEndian(&h[32], 1, 2);         // bytes a frame
  PutLittleEndian(&h[34], 8, 2);         // bits a sample
  std::memcpy(&h[36], "data", 4);
  PutLittleEndian(&h[40], data_bytes_, 4);
  if (!WriteAllAt(fd_, h.data(), h.size(), 0))
    failed_ = true;
}

}  // namespace host
