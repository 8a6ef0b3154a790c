// The icon, as the window shows it and as the build writes it for the desktop.
#include "host/window/window_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/vga_palette.h"
#include "host/window/vga_font_8x16.h"
#include "tools/png_writer.h"

namespace host {
namespace {

// The packing is 0xAARRGGBB with alpha at full, so expected colours can be compared with the
// icon's dots as whole words.
std::uint32_t Argb(int vga_colour) {
  const Rgb rgb = VgaRgb(vga_colour);
  return 0xFF000000u | static_cast<std::uint32_t>(rgb.red) << 16 |
         static_cast<std::uint32_t>(rgb.green) << 8 | static_cast<std::uint32_t>(rgb.blue);
}

// The yellow dots are the letter's glyph, three times its size, and nothing else; the rest
// is the frame, the blue and the white mark.
TEST(WindowIcon, IsTheFontsLetterAndMarkInAFrame) {
  const std::vector<std::uint32_t> icon = DrawIcon(kVgaFont8x16);
  ASSERT_EQ(icon.size(), static_cast<std::size_t>(kIconSize * kIconSize));
  // The scale and the two offsets are worked out here, not taken from the drawing code, so moving
  // or resizing the letter there means changing these too.
  constexpr int kScale = 3;
  // The width centred is that of two cells side by side; the letter takes the left one.
  constexpr int kLeft = (kIconSize - 2 * kCellWidth * kScale) / 2;
  constexpr int kTop = (kIconSize - kGlyphRows * kScale) / 2;
  int white = 0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const std::uint32_t dot =
          icon[static_cast<std::size_t>(y) * kIconSize + static_cast<std::size_t>(x)];
      // Integer division rounds toward zero, so the dot just left of the letter gives -1 / 3 = 0,
      // a column that looks valid. That is why in_letter tests x and y themselves as well as gx
      // and gy.
      const int gx = (x - kLeft) / kScale;
      const int gy = (y - kTop) / kScale;
      const bool in_letter = x >= kLeft && y >= kTop && gx < kGlyphWidth && gy < kGlyphRows;
      // The font holds kGlyphRows bytes a character, the leftmost dot in bit 7: column 2 tests
      // 0x20. in_letter must come first, since it keeps a negative column or row out of the shift
      // and the index.
      const bool letter_dot =
          in_letter && (kVgaFont8x16['S' * kGlyphRows + gy] & (0x80 >> gx)) != 0;
      const bool frame = x < 2 || y < 2 || x >= kIconSize - 2 || y >= kIconSize - 2;
      SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
      if (frame) {
        ASSERT_EQ(dot, Argb(7));
      } else if (letter_dot) {
        ASSERT_EQ(dot, Argb(14));
      } else {
        // Where a white dot lies is not checked here; their number is compared with the mark's
        // glyph after the loop.
        ASSERT_TRUE(dot == Argb(1) || dot == Argb(15));
        white += dot == Argb(15) ? 1 : 0;
      }
    }
  }
  // The mark is the underscore glyph, and each of its dots covers 3 by 3 = 9 dots of the icon. A
  // mark partly hidden by the letter or the frame would come up short.
  int mark_dots = 0;
  for (int row = 0; row < kGlyphRows; ++row) {
    for (int bit = 0; bit < kGlyphWidth; ++bit)
      mark_dots += (kVgaFont8x16['_' * kGlyphRows + row] & (0x80 >> bit)) != 0 ? 1 : 0;
  }
  EXPECT_EQ(white, mark_dots * kScale * kScale);
}

// Each byte passes through uint8_t first, because a signed char of 0x89 would otherwise widen to
// 0xFFFFFF89 and spoil the higher bytes. The caller sees to it that at + 3 lies inside the string.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8 |
         static_cast<std::uint8_t>(bytes[at + 3]);
}

struct Chunk {
  std::string type;
  std::string data;
};

// The chunks of a PNG file, each checked against its CRC.
std::vector<Chunk> ReadChunks(const std::string& png) {
  std::vector<Chunk> chunks;
  // The first chunk follows the 8-byte signature. Besides its data a chunk takes 12 bytes: length,
  // type and CRC, four each.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = BigEndian(png, at);
    Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
    // The CRC covers the type and the data but not the length.
    EXPECT_EQ(BigEndian(png, at + 8 + length), tools::png_detail::Crc32(chunk.type + chunk.data))
        << chunk.type;
    chunks.push_back(chunk);
    at += 12 + length;
  }
  // The loop also ends when fewer than 12 bytes remain, so this is what catches stray bytes after
  // the last chunk.
  EXPECT_EQ(at, png.size());
  return chunks;
}

// The bytes of a zlib stream of stored blocks.
std::string Unstore(const std::string& zlib) {
  EXPECT_EQ(static_cast<std::uint8_t>(zlib[0]), 0x78);
  // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721, or 31
  // times 991.
  EXPECT_EQ((static_cast<std::uint8_t>(zlib[0]) * 256 + static_cast<std::uint8_t>(zlib[1])) % 31,
            0);
  std::string raw;
  std::size_t at = 2;
  bool last = false;
  while (!last && at + 5 <= zlib.size()) {
    // A stored block opens with five bytes: the flags, whose lowest bit marks the last block, then
    // the length and its complement, both low byte first.
    last = (zlib[at] & 1) != 0;
    EXPECT_EQ(zlib[at] & 0x06, 0) << "a stored block";
    const auto length = static_cast<std::size_t>(static_cast<std::uint8_t>(zlib[at + 1]) |
                                                 static_cast<std::uint8_t>(zlib[at + 2]) << 8);
    const auto inverse = static_cast<std::size_t>(static_cast<std::uint8_t>(zlib[at + 3]) |
                                                  static_cast<std::uint8_t>(zlib[at + 4]) << 8);
    EXPECT_EQ(length ^ inverse, 0xFFFFu);
    raw += zlib.substr(at + 5, length);
    at += 5 + length;
  }
  EXPECT_TRUE(last);
  // The checksum is of the unpacked bytes and is big-endian, unlike the block lengths.
  EXPECT_EQ(BigEndian(zlib, at), tools::png_detail::Adler32(raw));
  EXPECT_EQ(at + 4, zlib.size());
  return raw;
}

struct PngCase {
  const char* name;
  int width;
  int height;
};

class PngWriterTest : public ::testing::TestWithParam<PngCase> {};

// Small pictures fit one stored block; the large one needs several.
TEST_P(PngWriterTest, RowsComeBackDotForDot) {
  const int width = GetParam().width;
  const int height = GetParam().height;
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width * height));
  // The multiplier is odd, so modulo 2^32 different indices give different dots, and a swapped row
  // or column shows. Alpha varies along with the colours.
  for (std::size_t i = 0; i < argb.size(); ++i)
    argb[i] = static_cast<std::uint32_t>(i * 2654435761u);
  const std::string png = tools::EncodePng(argb, width, height);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  const std::vector<Chunk> chunks = ReadChunks(png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(BigEndian(chunks[0].data, 0), static_cast<std::uint32_t>(width));
  EXPECT_EQ(BigEndian(chunks[0].data, 4), static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, which would end a C string. They stand for 8 bits a
  // channel, colour with alpha, and the standard compression, filter and no interlacing.
  EXPECT_EQ(chunks[0].data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  const std::string rows = Unstore(chunks[1].data);
  // A row is one filter byte and four bytes a dot. At 200 by 100 that makes 100 * 801 = 80100
  // bytes, above the 65535 a stored block can hold; 64 by 64 makes 16448.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(height * (1 + 4 * width)));
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(1 + 4 * width);
    ASSERT_EQ(rows[row], 0) << "no filter";
    for (int x = 0; x < width; ++x) {
      const std::uint32_t dot = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)];
      const std::size_t at = row + 1 + 4 * static_cast<std::size_t>(x);
      const std::uint32_t rgba = BigEndian(rows, at);
      // Alpha moves from the top byte to the bottom one: 0x11223344 is stored as 0x22334411.
      ASSERT_EQ(rgba, (dot << 8) | (dot >> 24)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngWriterTest,
                         ::testing::Values(PngCase{"OneDot", 1, 1}, PngCase{"Icon", 64, 64},
                                           PngCase{"SeveralBlocks", 200, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
