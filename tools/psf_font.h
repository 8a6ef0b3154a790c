/*
 * Font bytes enter through ParsePsf, which picks a parser by the leading magic bytes and fills a
 * PsfFont with bitmaps and, where the font has a Unicode table, a map from character to glyph.
 * ArrangeCp437 then copies 256 of those glyphs into a VgaFont, and FontHeader prints the VgaFont
 * as C++ source. Both table parsers feed one TableReader, which counts glyphs while they decode
 * the entries. ParsePsf and ArrangeCp437 return false with the error text set, and a failed parse
 * can leave the PsfFont partly filled, so each result has to be checked before the next step.
 */
#pragma once

// Reads a PC console font in the PSF format (version 1 or 2) and puts its 8 x 16 glyphs in
// code page 437 order, placed by the font's Unicode table where it has one: a console font
// may hold its glyphs in any order, and the table is what says which glyph is which.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/cp437.h"
#include "host/window/vga_geometry.h"

namespace tools {

// After a successful parse `bitmaps` holds exactly glyph_count * bytes_per_glyph bytes, and each
// number in `glyph_of` is below glyph_count. An empty `glyph_of` makes ArrangeCp437 take the
// glyphs in the order they are stored.
struct PsfFont {
  int width = 0;
  int height = 0;
  int glyph_count = 0;
  int bytes_per_glyph = 0;
  std::vector<std::uint8_t> bitmaps;  // glyph after glyph, rows of whole bytes
  std::map<char32_t, int> glyph_of;   // the first glyph the table gives a character
};

namespace psf_detail {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::size_t kPsf1HeaderBytes = 4;
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTable = 0x02;
constexpr std::uint8_t kPsf1ModeHasSequences = 0x04;
constexpr std::uint16_t kPsf1Separator = 0xFFFF;  // ends a glyph's entries
constexpr std::uint16_t kPsf1SequenceStart = 0xFFFE;

constexpr std::uint32_t kPsf2Magic = 0x864AB572;
constexpr std::size_t kPsf2HeaderBytes = 32;
constexpr std::uint32_t kPsf2HasTable = 0x01;
// Neither 0xFF nor 0xFE can occur in UTF-8 text, so both markers can stand between encoded
// characters without being mistaken for part of one.
constexpr std::uint8_t kPsf2Separator = 0xFF;
constexpr std::uint8_t kPsf2SequenceStart = 0xFE;
// With at most 64 x 64 dots, a glyph takes at most 512 bytes, so this limit keeps the bitmaps
// within 32 MiB and the counts within an int.
constexpr std::uint32_t kMostGlyphs = 65536;

// The caller must have checked that four bytes exist at `at`. Each byte is widened to unsigned
// before its shift, so a top byte of 0x80 or more does not reach the sign bit of an int.
inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Records the characters of one glyph's table entry; those after a sequence start belong
// to sequences of several characters, which no single code stands for.
class TableReader {
 public:
  explicit TableReader(PsfFont* font) : font_(font) {}
  void Character(char32_t character) {
    // emplace leaves an existing entry alone, so when two glyphs list the same character the lower
    // glyph number wins.
    if (!in_sequences_)
      font_->glyph_of.emplace(character, glyph_);
  }
  void SequenceStart() { in_sequences_ = true; }
  // Sequences belong to one glyph's entry, so the next glyph starts by recording single characters
  // again.
  void Separator() {
    ++glyph_;
    in_sequences_ = false;
  }
  // True once there have been as many separators as glyphs; the last glyph's entry needs its
  // separator too. The parsers stop here, which keeps every recorded glyph number within the font.
  bool Complete() const { return glyph_ >= font_->glyph_count; }

 private:
  PsfFont* font_;
  int glyph_ = 0;
  bool in_sequences_ = false;
};

inline bool ReadPsf1Table(std::span<const std::uint8_t> table, PsfFont* font) {
  TableReader reader(font);
  // Entries are 16-bit units, so a lone odd byte at the end is not read. Whatever follows the last
  // glyph's separator is ignored.
  for (std::size_t at = 0; at + 1 < table.size() && !reader.Complete(); at += 2) {
    // The low byte comes first: 0x41 0x00 is U+0041.
    const auto value = static_cast<std::uint16_t>(table[at] | table[at + 1] << 8);
    if (value == kPsf1Separator) {
      reader.Separator();
    } else if (value == kPsf1SequenceStart) {
      reader.SequenceStart();
    } else {
      reader.Character(value);
    }
  }
  return reader.Complete();
}

inline bool ReadPsf2Table(std::span<const std::uint8_t> table, PsfFont* font) {
  TableReader reader(font);
  std::size_t at = 0;
  while (at < table.size() && !reader.Complete()) {
    const std::uint8_t lead = table[at++];
    if (lead == kPsf2Separator) {
      reader.Separator();
      continue;
    }
    if (lead == kPsf2SequenceStart) {
      reader.SequenceStart();
      continue;
    }
    // The lead byte gives the top bits and the number of bytes to follow, each of which adds six
    // bits. For 0xE2 0x96 0x88 the value goes from 0x2 to 0x96 to 0x2588.
    int more = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      value = lead & 0x1F;
      more = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      value = lead & 0x0F;
      more = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      value = lead & 0x07;
      more = 3;
    } else {
      // A continuation byte without a lead (0x80 to 0xBF) or a lead from 0xF8 to 0xFD ends up
      // here.
      return false;
    }
    for (; more > 0; --more) {
      // The bound is tested first, so a character cut off by the end of the table fails without a
      // read past it.
      if (at >= table.size() || (table[at] & 0xC0) != 0x80)
        return false;
      value = value << 6 | (table[at++] & 0x3F);
    }
    reader.Character(value);
  }
  return reader.Complete();
}

inline bool ParsePsf1(std::span<const std::uint8_t> bytes, PsfFont* font, std::string* error) {
  if (bytes.size() < kPsf1HeaderBytes) {
    *error = "the header is cut short";
    return false;
  }
  const std::uint8_t mode = bytes[2];
  // Version 1 has no width field: rows are one byte, so a glyph takes as many bytes as it has
  // rows. The height is not checked here; ArrangeCp437 turns down anything but 16.
  font->width = 8;
  font->height = bytes[3];
  font->bytes_per_glyph = font->height;
  font->glyph_count = (mode & kPsf1Mode512) != 0 ? 512 : 256;
  const std::size_t glyph_bytes =
      static_cast<std::size_t>(font->glyph_count) * static_cast<std::size_t>(font->height);
  // For example, 256 glyphs of 16 rows need 4 + 4096 = 4100 bytes.
  if (bytes.size() < kPsf1HeaderBytes + glyph_bytes) {
    *error = "the glyphs are cut short";
    return false;
  }
  const auto glyphs = bytes.subspan(kPsf1HeaderBytes, glyph_bytes);
  font->bitmaps.assign(glyphs.begin(), glyphs.end());
  // Either mode bit alone means that a table follows the glyphs.
  if ((mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) != 0 &&
      !ReadPsf1Table(bytes.subspan(kPsf1HeaderBytes + glyph_bytes), font)) {
    *error = "the Unicode table is cut short";
    return false;
  }
  return true;
}

inline bool ParsePsf2(std::span<const std::uint8_t> bytes, PsfFont* font, std::string* error) {
  if (bytes.size() < kPsf2HeaderBytes) {
    *error = "the header is cut short";
    return false;
  }
  const std::uint32_t header_bytes = Le32(bytes, 8);
  const std::uint32_t flags = Le32(bytes, 12);
  const std::uint32_t count = Le32(bytes, 16);
  const std::uint32_t glyph_size = Le32(bytes, 20);
  const std::uint32_t height = Le32(bytes, 24);
  const std::uint32_t width = Le32(bytes, 28);
  // Rows are padded to whole bytes: 8 x 16 dots need 16 bytes, 9 x 16 need 32. Width and height
  // are bounded before they are multiplied, so the product cannot overflow.
  if (count == 0 || count > kMostGlyphs || width == 0 || width > 64 || height == 0 || height > 64 ||
      glyph_size != height * ((width + 7) / 8) || header_bytes < kPsf2HeaderBytes) {
    *error = "the header does not describe a usable font";
    return false;
  }
  font->width = static_cast<int>(width);
  font->height = static_cast<int>(height);
  font->bytes_per_glyph = static_cast<int>(glyph_size);
  font->glyph_count = static_cast<int>(count);
  const std::size_t glyph_bytes = static_cast<std::size_t>(count) * glyph_size;
  // The header length comes from the file. Comparing it with the size first keeps the subtraction
  // from wrapping below zero.
  if (bytes.size() < header_bytes || bytes.size() - header_bytes < glyph_bytes) {
    *error = "the glyphs are cut short";
    return false;
  }
  // The glyphs begin where the header says it ends, so a header longer than 32 bytes is skipped
  // whole.
  const auto glyphs = bytes.subspan(header_bytes, glyph_bytes);
  font->bitmaps.assign(glyphs.begin(), glyphs.end());
  if ((flags & kPsf2HasTable) != 0 &&
      !ReadPsf2Table(bytes.subspan(header_bytes + glyph_bytes), font)) {
    *error = "the Unicode table is cut short or not UTF-8";
    return false;
  }
  return true;
}

}  // namespace psf_detail

// Reads an uncompressed PSF font; on failure `error` says what is wrong with it.
inline bool ParsePsf(std::span<const std::uint8_t> bytes, PsfFont* font, std::string* error) {
  using namespace psf_detail;
  *font = PsfFont{};
  // The length is tested before the bytes are looked at, so an empty or tiny input falls through
  // to the error below.
  if (bytes.size() >= 2 && bytes[0] == kPsf1Magic0 && bytes[1] == kPsf1Magic1)
    return ParsePsf1(bytes, font, error);
  if (bytes.size() >= 4 && Le32(bytes, 0) == kPsf2Magic)
    return ParsePsf2(bytes, font, error);
  *error = "not a PSF font (an uncompressed one is needed)";
  return false;
}

// The 256 glyphs of code page 437. A font with a Unicode table must have a glyph for each
// of the code page's characters; one without is taken to be in code page order already.
inline bool ArrangeCp437(const PsfFont& font, host::VgaFont* glyphs, std::string* error) {
  if (font.width != host::kGlyphWidth || font.height != host::kGlyphRows) {
    *error = "the glyphs are " + std::to_string(font.width) + " x " + std::to_string(font.height) +
             " dots, not 8 x 16";
    return false;
  }
  // Without a table the code itself is the glyph number, so all 256 must exist. Glyphs beyond
  // those are reachable only through a table.
  if (font.glyph_count < host::kGlyphCount) {
    *error = "the font has fewer than 256 glyphs";
    return false;
  }
  for (int code = 0; code < host::kGlyphCount; ++code) {
    int glyph = code;
    if (!font.glyph_of.empty()) {
      const char32_t character = host::Cp437ToUnicode(static_cast<std::uint8_t>(code));
      const auto found = font.glyph_of.find(character);
      // One missing character fails the whole font, rather than leaving a blank or wrong glyph in
      // its place.
      if (found == font.glyph_of.end()) {
        char text[64];
        std::snprintf(text, sizeof text, "no glyph for U+%04X (code 0x%02X)",
                      static_cast<unsigned>(character), static_cast<unsigned>(code));
        *error = text;
        return false;
      }
      glyph = found->second;
    }
    // The size check above means 16 bytes per glyph, so glyph 65 starts at byte 1040.
    const auto from =
        font.bitmaps.begin() + static_cast<std::ptrdiff_t>(glyph) * font.bytes_per_glyph;
    std::copy(from, from + host::kGlyphRows,
              glyphs->begin() + static_cast<std::ptrdiff_t>(code) * host::kGlyphRows);
  }
  return true;
}

// The glyphs as a C++ header that defines `kVgaFont8x16`.
inline std::string FontHeader(const host::VgaFont& glyphs, std::string_view source_name) {
  std::string text;
  text += "// Made at build time by tools/psf_to_font from ";
  text += source_name;
  text += "; not to be edited.\n";
  text += "#pragma once\n\n#include \"host/window/vga_geometry.h\"\n\nnamespace host {\n\n";
  text += "inline constexpr VgaFont kVgaFont8x16 = {\n";
  char number[16];
  // Each glyph becomes a comment line with its code and one line with its 16 row bytes.
  for (int code = 0; code < host::kGlyphCount; ++code) {
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(code));
    text += "    // ";
    text += number;
    text += "\n   ";
    for (int row = 0; row < host::kGlyphRows; ++row) {
      std::snprintf(
          number, sizeof number, " 0x%02X,",
          static_cast<unsigned>(glyphs[(static_cast<std::size_t>(code) * host::kGlyphRows) +
                                       static_cast<std::size_t>(row)]));
      text += number;
    }
    text += "\n";
  }
  text += "};\n\n}  // namespace host\n";
  return text;
}

}  // namespace tools
