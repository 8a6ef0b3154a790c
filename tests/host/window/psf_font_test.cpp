/*
 * Checks the route from a PSF console font to the built-in 8 x 16 table: ParsePsf reads the bytes
 * into a PsfFont, ArrangeCp437 puts its glyphs in code page 437 order, and FontHeader prints a
 * table as C++ source. One group compares built glyphs with hand-drawn pictures, another rebuilds
 * the table from the generated font file. The rest feed small fonts made in memory, whose glyphs
 * carry their own number, so a misplaced glyph shows in the bytes. Parsing has to succeed before
 * arranging, and both report failure through the same error string.
 */
#include "../../../tools/psf_font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/cp437.h"
#include "host/window/vga_font_8x16.h"

namespace host {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Picture = std::vector<std::string>;  // one text a row, '#' for a dot

// One byte a row, 16 rows for each of 256 codes: 256 * 16 = 4096. The offsets computed below as
// code * kGlyphRows + row rely on this size.
static_assert(kVgaFont8x16.size() == 4096);

Picture GlyphPicture(const VgaFont& font, int code) {
  Picture picture;
  for (int row = 0; row < kGlyphRows; ++row) {
    const std::uint8_t dots =
        font[static_cast<std::size_t>(code) * kGlyphRows + static_cast<std::size_t>(row)];
    std::string line;
    // The highest bit is the leftmost dot, so 0x10 becomes "...#....".
    for (int x = 0; x < kGlyphWidth; ++x)
      line += (dots & (0x80 >> x)) != 0 ? '#' : '.';
    picture.push_back(line);
  }
  return picture;
}

Picture Blank(int rows) {
  return Picture(static_cast<std::size_t>(rows), "........");
}

// Stacks the parts from top to bottom. Pictures are compared by length as well as content, so the
// parts must add up to 16 rows, as the letter A does with 2 blank, 10 drawn and 4 blank.
Picture Join(std::initializer_list<Picture> parts) {
  Picture whole;
  for (const Picture& part : parts)
    whole.insert(whole.end(), part.begin(), part.end());
  return whole;
}

struct GlyphCase {
  const char* name;
  int code;
  Picture picture;
};

class FontGlyphTest : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(FontGlyphTest, BuiltFontHoldsTheCodePageGlyph) {
  EXPECT_EQ(GlyphPicture(kVgaFont8x16, GetParam().code), GetParam().picture);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage437, FontGlyphTest,
    ::testing::Values(
        GlyphCase{"LetterA", 0x41,
                  Join({Blank(2),
                        {"...#....", "..###...", ".##.##..", "##...##.", "##...##.", "#######.",
                         "##...##.", "##...##.", "##...##.", "##...##."},
                        Blank(4)})},
        GlyphCase{"Smiley", 0x01,
                  Join({Blank(2),
                        {".######.", "#......#", "#.#..#.#", "#......#", "#......#", "#.####.#",
                         "#..##..#", "#......#", "#......#", ".######."},
                        Blank(4)})},
        GlyphCase{"EAcute", 0x82,
                  Join({Blank(1),
                        {"....##..", "...##...", "..##....", "........", ".#####..", "##...##.",
                         "#######.", "##......", "##......", "##...##.", ".#####.."},
                        Blank(4)})},
        GlyphCase{"LightShade", 0xB0,
                  Join({{"...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..",
                         "...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..",
                         "...#...#", ".#...#..", "...#...#", ".#...#.."}})},
        GlyphCase{"HorizontalLine", 0xC4, Join({Blank(7), {"########"}, Blank(8)})},
        GlyphCase{"FullBlock", 0xDB, Picture(16, "########")},
        GlyphCase{"NulIsBlank", 0x00, Blank(16)}),
    [](const auto& info) { return std::string(info.param.name); });

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The console font lists its glyphs in code page 437 order already; its table says so,
// and the built font is what the table gives.
TEST(PsfFont, BuiltFontIsTheConsoleFontInItsOwnOrder) {
  const Bytes bytes = ReadFile(SCRIBOMATA_BUILD_DIR "/generated/vga_font.psf");
  // ReadFile gives an empty vector when the file cannot be opened, so a font the build has not
  // generated stops here and not with a misleading parse error.
  ASSERT_FALSE(bytes.empty());
  tools::PsfFont font;
  std::string error;
  ASSERT_TRUE(tools::ParsePsf(bytes, &font, &error)) << error;
  EXPECT_FALSE(font.glyph_of.empty());
  VgaFont arranged{};
  ASSERT_TRUE(tools::ArrangeCp437(font, &arranged, &error)) << error;
  EXPECT_EQ(arranged, kVgaFont8x16);
  // The raw glyphs are compared from code 1 on. Code 0 is left out because arranging gives it the
  // blank of the space, whatever the console font draws at glyph 0.
  for (int code = 1; code < kGlyphCount; ++code) {
    const auto at = static_cast<std::ptrdiff_t>(code) * kGlyphRows;
    EXPECT_TRUE(std::equal(font.bitmaps.begin() + at, font.bitmaps.begin() + at + kGlyphRows,
                           kVgaFont8x16.begin() + at))
        << "code " << code;
  }
}

// A font of 256 glyphs, glyph g drawn as g in every row.
Bytes NumberedGlyphs(int rows, int row_bytes = 1) {
  Bytes glyphs;
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    for (int i = 0; i < rows * row_bytes; ++i)
      glyphs.push_back(static_cast<std::uint8_t>(glyph));
  }
  return glyphs;
}

void PutLe32(Bytes* bytes, std::uint32_t value) {
  // Lowest byte first: 0x864AB572 is written as 72 B5 4A 86.
  for (int shift = 0; shift < 32; shift += 8)
    bytes->push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutLe16(Bytes* bytes, std::uint32_t value) {
  bytes->push_back(static_cast<std::uint8_t>(value));
  bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}

// The table gives glyph g the character of code 255 - g, so arranged the glyphs run
// backwards. Glyph 0 also lists a sequence that starts with "A", which must not claim it.
Bytes ReversedPsf1() {
  // The two PSF1 magic bytes, a mode whose 0x02 bit announces a Unicode table, and 16 bytes a
  // glyph. With mode 0 the font has 256 glyphs and no table.
  Bytes bytes = {0x36, 0x04, 0x02, 16};
  const Bytes glyphs = NumberedGlyphs(16);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    PutLe16(&bytes, Cp437ToUnicode(static_cast<std::uint8_t>(255 - glyph)));
    if (glyph == 0) {
      // In PSF1 0xFFFE opens a sequence and 0xFFFF closes the glyph's entry. Here the sequence is
      // A with a combining acute; the plain A belongs to glyph 255 - 65 = 190.
      PutLe16(&bytes, 0xFFFE);
      PutLe16(&bytes, 'A');
      PutLe16(&bytes, 0x0301);
    }
    PutLe16(&bytes, 0xFFFF);
  }
  return bytes;
}

// Eight 32-bit fields make the 32 bytes that the third field gives as the header's size. Flag 1
// announces a Unicode table. A glyph's size rounds each row up to whole bytes, so 16 rows of 8
// dots take 16 * ((8 + 7) / 8) = 16.
Bytes Psf2Header(std::uint32_t flags, std::uint32_t height, std::uint32_t width) {
  Bytes bytes;
  PutLe32(&bytes, 0x864AB572);
  PutLe32(&bytes, 0);
  PutLe32(&bytes, 32);
  PutLe32(&bytes, flags);
  PutLe32(&bytes, kGlyphCount);
  PutLe32(&bytes, height * ((width + 7) / 8));
  PutLe32(&bytes, height);
  PutLe32(&bytes, width);
  return bytes;
}

Bytes ReversedPsf2() {
  Bytes bytes = Psf2Header(1, 16, 8);
  const Bytes glyphs = NumberedGlyphs(16);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    std::string utf8;
    AppendUtf8(Cp437ToUnicode(static_cast<std::uint8_t>(255 - glyph)), &utf8);
    if (glyph == 0) {
      // The PSF2 form of the same sequence: 0xFE opens it and 0xFF closes the entry. The literal
      // is split because a hex escape takes as many hex digits as follow, so "\xFEA" would be read
      // as a single escape.
      utf8 +=
          "\xFE"
          "A\xCC\x81";
    }
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    bytes.push_back(0xFF);
  }
  return bytes;
}

Bytes InOrderPsf1() {
  Bytes bytes = {0x36, 0x04, 0x00, 16};
  const Bytes glyphs = NumberedGlyphs(16);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  return bytes;
}

// With reversed set, the file's table runs backwards and the test expects glyph 255 - code;
// otherwise it expects the glyph numbered like the code.
struct ArrangeCase {
  const char* name;
  Bytes file;
  bool reversed;
};

class PsfArrangeTest : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(PsfArrangeTest, PlacesGlyphsByTheTable) {
  tools::PsfFont font;
  std::string error;
  ASSERT_TRUE(tools::ParsePsf(GetParam().file, &font, &error)) << error;
  VgaFont arranged{};
  ASSERT_TRUE(tools::ArrangeCp437(font, &arranged, &error)) << error;
  for (int code = 0; code < kGlyphCount; ++code) {
    // Code 0 is a blank, which the code page gives as the space.
    const int character_code = GetParam().reversed && code == 0 ? ' ' : code;
    // In the reversed fonts code 0x41 must show glyph 190, and code 0 must show the space's glyph,
    // 255 - 32 = 223, not 255.
    const int glyph = GetParam().reversed ? 255 - character_code : code;
    for (int row = 0; row < kGlyphRows; ++row) {
      ASSERT_EQ(arranged[static_cast<std::size_t>(code * kGlyphRows + row)], glyph)
          << "code " << code << " row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PsfArrangeTest,
                         ::testing::Values(ArrangeCase{"Psf1Table", ReversedPsf1(), true},
                                           ArrangeCase{"Psf2Table", ReversedPsf2(), true},
                                           ArrangeCase{"Psf1WithoutTable", InOrderPsf1(), false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  Bytes file;
  std::string error;
};

// Used only to shorten; resizing to more than the current size would append zero bytes.
Bytes Truncated(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes WithoutSmiley() {
  Bytes bytes = ReversedPsf1();
  // Glyph 254's entry is the smiley (code 1): give it a character no code stands for.
  const std::size_t table = std::size_t{4} + std::size_t{256} * 16;
  // The table starts at 4 + 4096 = 4100. Glyph 0's entry takes 10 bytes and glyphs 1 to 253 take 4
  // each, 1012 together, so glyph 254's entry starts at 5122. A change to the entries in
  // ReversedPsf1 must be followed here.
  const std::size_t entry =
      table + std::size_t{5} * 2 + std::size_t{253} * 2 * 2;  // glyph 0's entry has 5 values
  // Little-endian U+1234.
  bytes[entry] = 0x34;
  bytes[entry + 1] = 0x12;
  return bytes;
}

// Well formed, but with glyphs 8 rows high, so only the size can be the reason for refusing it.
Bytes Psf2Small() {
  Bytes bytes = Psf2Header(0, 8, 8);
  const Bytes glyphs = NumberedGlyphs(8);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  return bytes;
}

Bytes Psf2BadUtf8() {
  Bytes bytes = Psf2Header(1, 16, 8);
  const Bytes glyphs = NumberedGlyphs(16);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  // 0xC3 begins a two-byte UTF-8 character, and 'A' is not a continuation byte.
  bytes.push_back(0xC3);
  bytes.push_back('A');
  return bytes;
}

class PsfRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PsfRefusalTest, SaysWhatIsWrong) {
  tools::PsfFont font;
  VgaFont arranged{};
  std::string error;
  // The && keeps ArrangeCp437 from running after a failed parse, so the error compared below comes
  // from the first step that fails.
  const bool made = tools::ParsePsf(GetParam().file, &font, &error) &&
                    tools::ArrangeCp437(font, &arranged, &error);
  EXPECT_FALSE(made);
  EXPECT_EQ(error, GetParam().error);
}

// The first file begins with the gzip signature 1F 8B. The short table keeps 100 bytes: 10 for
// glyph 0, 88 for glyphs 1 to 22, and glyph 23's character without its closing 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Fonts, PsfRefusalTest,
    ::testing::Values(
        RefusalCase{
            "NotPsf", {0x1F, 0x8B, 0x08, 0x00}, "not a PSF font (an uncompressed one is needed)"},
        RefusalCase{"GlyphsCutShort", Truncated(InOrderPsf1(), 1000), "the glyphs are cut short"},
        RefusalCase{"TableCutShort", Truncated(ReversedPsf1(), 4 + 4096 + 100),
                    "the Unicode table is cut short"},
        RefusalCase{"NotEightBySixteen", Psf2Small(), "the glyphs are 8 x 8 dots, not 8 x 16"},
        RefusalCase{"BadUtf8", Psf2BadUtf8(), "the Unicode table is cut short or not UTF-8"},
        RefusalCase{"MissingCharacter", WithoutSmiley(), "no glyph for U+263A (code 0x01)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsfFont, HeaderDefinesTheFontGlyphByGlyph) {
  VgaFont glyphs{};
  // Glyph 0x41 starts at byte 65 * 16 = 1040. Marking its first and last rows shows that its 16
  // bytes are printed in order, between the comments for 0x41 and 0x42.
  constexpr std::size_t kA = std::size_t{0x41} * kGlyphRows;
  glyphs[kA] = 0xAB;
  glyphs[kA + 15] = 0x01;
  const std::string header = tools::FontHeader(glyphs, "test.psf.gz");
  EXPECT_NE(header.find("inline constexpr VgaFont kVgaFont8x16 = {"), std::string::npos);
  EXPECT_NE(header.find("from test.psf.gz"), std::string::npos);
  EXPECT_NE(header.find("    // 0x41\n    0xAB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                        "0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,\n    // 0x42\n"),
            std::string::npos);
}

}  // namespace
}  // namespace host
