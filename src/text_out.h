#pragma once

// scribomata --text: the transcript as the text other tools read, UTF-8 with LF line ends,
// without its colour line.

#include <string>
#include <string_view>

namespace text_out {

// Turns the bytes of a transcript, in pieces as they are read, into UTF-8 text. Its lines are
// the viewer's: the first line, up to the first CR, is the colour line and is left out; a CR
// ends a line and an LF right after it belongs to that line end; a Ctrl+Z ends the readable
// text, and a NUL is nothing. Each line becomes the characters of its codes in code page 437
// (codes 1 to 31 and 127 as their glyphs, a smiley, arrows, a house), followed by an LF,
// except that an LF of its own (a typed Ctrl+J) stays an LF. No line is wrapped or cut.
class TranscriptText {
 public:
  // Appends to `text` what `bytes`, the piece of the file after the one before, give.
  void Take(std::string_view bytes, std::string* text);
  // Appends the end of the last line, when it had none in the file.
  void Finish(std::string* text);
  // A Ctrl+Z was met: nothing further is text.
  bool ended() const { return ended_; }

 private:
  bool in_colour_line_ = true;
  bool after_cr_ = false;
  bool line_begun_ = false;
  bool ended_ = false;
};

// The text of a whole transcript.
std::string TranscriptToText(std::string_view bytes);

// Writes the text of the transcript `name` (found by the program's own name rules, relative
// to the current directory) to standard output. A file that cannot be read, or text that
// cannot be written, is told on standard error. Returns the exit status.
int WriteTranscriptText(const std::string& name);

}  // namespace text_out
