#include "host/common/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <vector>

namespace host {
namespace {

TEST(Cp437, EveryCodeHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shows as a space, which would count as a repeat of 0x20.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && !(glyph >= 0x80 && glyph < 0xA0))
        << "code " << code << " is a control character";
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
  }
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
}

struct GlyphCase {
  std::uint8_t code;
  char32_t glyph;
};

TEST(Cp437, KnownGlyphs) {
  const std::vector<GlyphCase> cases = {
      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'},
      {0xC9, U'\u2554'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const GlyphCase& c : cases)
    EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << int{c.code};
}

TEST(Cp437, TypedCharactersRoundTripForPrintableAndHighCodes) {
  for (int code = 1; code < 256; ++code) {
    const auto typed = Cp437FromUnicode(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    // The codes that must come back are 0x20 to 0xFF without 0x7F.
    if (code >= 0x20 && code != 0x7F) {
      ASSERT_TRUE(typed.has_value()) << code;
      EXPECT_EQ(*typed, code);
    } else {
      // A pictured control code typed back would act as that control (an arrow as Esc).
      EXPECT_FALSE(typed.has_value()) << code;
    }
  }
  EXPECT_FALSE(Cp437FromUnicode(U'\u20AC').has_value());
  EXPECT_FALSE(Cp437FromUnicode(U'\t').has_value());
  // Typing accepts more than the exact inverse: Greek beta gives 0xE1, although that code is shown
  // as U+00DF.
  EXPECT_EQ(Cp437FromUnicode(U'\u03B2'), std::uint8_t{0xE1});
}

TEST(Cp437, AsciiStandInsArePrintableAscii) {
  for (int code = 0; code < 256; ++code) {
    const char c = Cp437ToAscii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(c, code);
    }
  }
  EXPECT_EQ(Cp437ToAscii(0x82), 'e');
  EXPECT_EQ(Cp437ToAscii(0xC4), '-');
  EXPECT_EQ(Cp437ToAscii(0xBA), '|');
  EXPECT_EQ(Cp437ToAscii(0xC5), '+');
}

TEST(Cp437, GlyphsTakeOneColumnInAUtf8Locale) {
  // Copied into a string because a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    GTEST_SKIP() << "no C.UTF-8 locale";
  for (int code = 0; code < 256; ++code) {
    // wcwidth gives 2 for a wide character, 0 for a combining one and -1 for an unprintable one;
    // each would push the rest of a row out of its columns.
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(Cp437ToUnicode(static_cast<std::uint8_t>(code)))), 1)
        << code;
  }
  std::setlocale(LC_CTYPE, previous.c_str());
}

// One character for each UTF-8 length, from one to four bytes, all added to the same string, so
// earlier text must be kept.
TEST(Cp437, Utf8Encoding) {
  std::string text;
  AppendUtf8(U'A', &text);
  AppendUtf8(U'\u00E9', &text);
  AppendUtf8(U'\u2554', &text);
  AppendUtf8(U'\U0001F600', &text);
  EXPECT_EQ(text, "A\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80");
}

TEST(Cp437, RowAsLineTrimsBlanksAndNeverHoldsControlBytes) {
  std::vector<TextCell> cells(kScreenColumns);
  cells[0].code = 'H';
  cells[1].code = 0x1B;
  cells[2].code = 0x0D;
  cells[3].code = 0x07;
  // As a raw byte 0x9B is a control code to some terminals; here it must come out as the cent
  // sign, or as "c" in ASCII.
  cells[4].code = 0x9B;
  cells[5].code = 0xFF;  // looks blank but is a character of its own
  EXPECT_EQ(RowAsLine(cells.data(), kScreenColumns, true),
            "H\xe2\x86\x90\xe2\x99\xaa\xe2\x80\xa2\xc2\xa2\xc2\xa0");
  EXPECT_EQ(RowAsLine(cells.data(), kScreenColumns, false), "H<d*c ");
  std::vector<TextCell> blank(kScreenColumns);
  // Code 0 counts as blank, so this row trims to nothing.
  blank[7].code = 0;
  EXPECT_EQ(RowAsLine(blank.data(), kScreenColumns, true), "");
}

}  // namespace
}  // namespace host
