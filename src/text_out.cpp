/*
 * Turns a transcript in code page 437 into UTF-8 and writes it to standard output.
 * WriteTranscriptText reads the file in chunks and passes them through one TranscriptText, whose
 * flags carry the line state across chunk borders. Each chunk's text is written before the next is
 * read. Finish comes after the last Take, since only then is it known whether the last line lacks
 * its end.
 */
#include "text_out.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/common/cp437.h"
#include "host/seam/exit_status.h"
#include "host/seam/file_system.h"
#include "host/seam/write_all.h"

namespace text_out {
namespace {

constexpr char kNul = 0;
constexpr char kLf = 10;
constexpr char kCr = 13;
constexpr char kCtrlZ = 26;
constexpr std::size_t kCodes = 256;
constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;

// The UTF-8 form of each code's glyph, made once.
const std::array<std::string, kCodes>& Glyphs() {
  static const std::array<std::string, kCodes> glyphs = [] {
    std::array<std::string, kCodes> made;
    for (std::size_t code = 0; code < kCodes; ++code)
      host::AppendUtf8(host::Cp437ToUnicode(static_cast<std::uint8_t>(code)), &made[code]);
    return made;
  }();
  return glyphs;
}

// Why a transcript cannot be read, after its name.
const char* ReadFailure(host::FileStatus status) {
  switch (status) {
    case host::FileStatus::kNotFound:
      return "there is no such file";
    case host::FileStatus::kPathNotFound:
      return "a directory on its way does not exist";
    case host::FileStatus::kAccessDenied:
      return "permission denied";
    case host::FileStatus::kIsDirectory:
      return "it is a directory";
    case host::FileStatus::kIsDevice:
      return "it is a device";
    case host::FileStatus::kBadName:
      return "the name cannot be a file's";
    case host::FileStatus::kTooManyFiles:
      return "too many files are open";
    default:
      return "the device failed (input/output error)";
  }
}

int Failed(const std::string& message) {
  std::fputs(("scribomata: " + message + "\n").c_str(), stderr);
  return host::StatusCode(host::ExitStatus::kTextOutFailed);
}

// A chunk that lies wholly within the colour line gives no text, and then no write is tried.
bool Written(const std::string& text) {
  return text.empty() || host::WriteAll(STDOUT_FILENO, text);
}

// Reads errno, so it has to run straight after the failed write, before another call can change
// it.
int WriteFailed() {
  return Failed(std::string("the text cannot be written: ") +
                (errno != 0 ? std::strerror(errno) : "the output takes nothing"));
}

}  // namespace

void TranscriptText::Take(std::string_view bytes, std::string* text) {
  const auto& glyphs = Glyphs();
  for (const char byte : bytes) {
    if (ended_)
      return;
    // The flag outlives the call, so a CR that ends one chunk still swallows an LF that begins the
    // next. Any byte clears it, even a NUL: in CR NUL LF the LF counts as typed and is kept.
    const bool line_end_lf = after_cr_ && byte == kLf;
    after_cr_ = false;
    if (line_end_lf || byte == kNul)
      continue;
    // Tested before the colour line is skipped, so a Ctrl+Z within that line ends the text too.
    if (byte == kCtrlZ) {
      ended_ = true;
      return;
    }
    if (byte == kCr) {
      after_cr_ = true;
      // The colour line's own CR gives no LF: "7\rHi\r\n" becomes "Hi\n".
      if (!in_colour_line_)
        *text += kLf;
      in_colour_line_ = false;
      line_begun_ = false;
      continue;
    }
    if (in_colour_line_)
      continue;
    line_begun_ = true;
    // A typed Ctrl+J stays the line feed it is.
    if (byte == kLf) {
      *text += kLf;
    } else {
      *text += glyphs[static_cast<unsigned char>(byte)];
    }
  }
}

void TranscriptText::Finish(std::string* text) {
  if (line_begun_)
    *text += kLf;
  // Cleared so that a second Finish adds nothing.
  line_begun_ = false;
}

std::string TranscriptToText(std::string_view bytes) {
  TranscriptText transcript;
  std::string text;
  transcript.Take(bytes, &text);
  transcript.Finish(&text);
  return text;
}

int WriteTranscriptText(const std::string& name) {
  const host::FileSystem file_system;
  host::OpenResult opened = file_system.Open(name, host::OpenMode::kRead);
  if (opened.status != host::FileStatus::kOk)
    return Failed("cannot read '" + name + "': " + ReadFailure(opened.status));

  TranscriptText transcript;
  std::vector<char> chunk(kReadChunkBytes);
  std::string text;
  while (!transcript.ended()) {
    std::size_t count = 0;
    if (const host::FileStatus status = opened.file.Read(chunk.data(), chunk.size(), count);
        status != host::FileStatus::kOk) {
      return Failed("cannot read '" + name + "': " + ReadFailure(status));
    }
    // A good read of 0 bytes is the end of the file.
    if (count == 0)
      break;
    // Take appends, so without this the earlier chunks would be written again.
    text.clear();
    transcript.Take({chunk.data(), count}, &text);
    if (!Written(text))
      return WriteFailed();
  }
  text.clear();
  transcript.Finish(&text);
  if (!Written(text))
    return WriteFailed();
  return host::StatusCode(host::ExitStatus::kSuccess);
}

}  // namespace text_out
