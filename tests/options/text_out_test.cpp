// The transcript as text for other tools: which bytes make which lines, the colour line left
// out, every code as its glyph, and the same text whatever pieces the file is read in.
#include "text_out.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using text_out::TranscriptText;
using text_out::TranscriptToText;

struct TextCase {
  const char* name;
  std::string transcript;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

class TranscriptTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TranscriptTextTest, GivesTheViewersLinesAsUtf8) {
  EXPECT_EQ(TranscriptToText(GetParam().transcript), GetParam().text);
}

// A CR at the end of one piece and its LF at the start of the next are one line end.
TEST_P(TranscriptTextTest, ByteByByteGivesTheSameText) {
  TranscriptText transcript;
  std::string text;
  for (const char byte : GetParam().transcript)
    transcript.Take(std::string(1, byte), &text);
  transcript.Finish(&text);
  EXPECT_EQ(text, GetParam().text);
}

const std::string kColourLine = "COLOR 12\r\n";

INSTANTIATE_TEST_SUITE_P(
    Transcripts, TranscriptTextTest,
    ::testing::Values(
        TextCase{"Empty", "", ""}, TextCase{"ColourLineAlone", kColourLine, ""},
        TextCase{"ColourLineWithoutItsEnd", "COLOR 7", ""},
        // Whatever the first line holds, it is the colour line.
        TextCase{"FirstLineWithoutTheColour", "Dear Ann,\r\nhello\r\n", "hello\n"},
        TextCase{"LastLineWithoutItsEnd", kColourLine + "ab\r\nc", "ab\nc\n"},
        TextCase{"LastLineEndedByEnter", kColourLine + "ab\r\n", "ab\n"},
        TextCase{"EmptyLines", kColourLine + "\r\n\r\nx\r\n", "\n\nx\n"},
        TextCase{"EnterAlone", kColourLine + "\r\n", "\n"},
        // A CR alone ends a line as CR LF does.
        TextCase{"LoneCr", kColourLine + "a\rb\r", "a\nb\n"},
        TextCase{"CrCrLf", kColourLine + "a\r\r\nb", "a\n\nb\n"},
        // An LF of its own is a typed Ctrl+J: it stays, and the line it is in still ends.
        TextCase{"LoneLf", kColourLine + "a\nb\r\n", "a\nb\n"},
        TextCase{"LoneLfLast", kColourLine + "ab\n", "ab\n\n"},
        TextCase{"CtrlJThenEnter", kColourLine + "a\n\r\nb", "a\n\nb\n"},
        TextCase{"LfCr", kColourLine + "a\n\rb", "a\n\nb\n"},
        TextCase{"LfLf", kColourLine + "a\n\nb", "a\n\nb\n"},
        // A file with LF line ends has no CR: the viewer reads all of it as its colour line.
        TextCase{"LfFileIsAllColourLine", "COLOR 7\nab\ncd\n", ""},
        TextCase{"ColourLineHoldingLfsEndsAtItsCr", "COLOR 7\nab\rcd", "cd\n"},
        TextCase{"ColourLineEndsAtALoneCr", "COLOR 7\rab\r", "ab\n"},
        TextCase{"CtrlZEndsTheText", kColourLine + "ab\x1a" + "cd\r\n", "ab\n"},
        TextCase{"CtrlZAtALinesStart", kColourLine + "ab\r\n\x1a" + "cd", "ab\n"},
        TextCase{"CtrlZAfterTheCrOfALineEnd", kColourLine + "ab\r\x1a\n", "ab\n"},
        TextCase{"CtrlZInTheColourLine", "COLOR\x1a 7\r\nab\r\n", ""},
        TextCase{"NulIsNothing", kColourLine + std::string("a\0b\0\r\n", 6), "ab\n"},
        TextCase{"NulInTheColourLine", std::string("CO\0LOR 7\r\nab", 12), "ab\n"},
        // The LF after a NUL no longer follows the CR: it is an LF of its own.
        TextCase{"NulBetweenCrAndLf", kColourLine + std::string("a\r\0\nb", 5), "a\n\nb\n"},
        TextCase{"PrintableAscii", kColourLine + " !09AZaz~{|}", " !09AZaz~{|}\n"},
        TextCase{"ControlCodesAsGlyphs", kColourLine + "\x01\x02\x07\x08\x09\x0b\x0c\x1b\x1f\x7f",
                 "\u263A\u263B\u2022\u25D8\u25CB\u2642\u2640\u2190\u25BC\u2302\n"},
        TextCase{"UpperHalf", kColourLine + "\x80\x9b\xb0\xc9\xe1\xe3\xf8\xfe\xff",
                 "\u00C7\u00A2\u2591\u2554\u00DF\u03C0\u00B0\u25A0\u00A0\n"},
        // No wrapping at the screen's width, and no cut at the longest text the viewer holds.
        TextCase{"LongLine", kColourLine + std::string(40000, 'x') + "\r\n",
                 std::string(40000, 'x') + "\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

}  // namespace
