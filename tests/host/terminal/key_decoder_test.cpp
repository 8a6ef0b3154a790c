/*
 * Feeds raw terminal bytes with made-up times to KeyDecoder and compares the key texts that come
 * out: single bytes of the PC character set, or a NUL and a scan code for keys without a
 * character. Tables of cases run through the shared helper Decode, some with a default decoder and
 * some with decoders made for a locale's character set. Time is a plain number passed to Feed and
 * Expire, so nothing here sleeps. Later tests call Deadline and Expire directly, add a terminal's
 * own sequences before feeding, and check MatchEscapeSequence alone.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/seam/pc_keys.h"
#include "support/headless_host.h"
#include "support/made_locale.h"

namespace host {
namespace {

using namespace std::string_literals;

// Key texts, short for the tables.
std::string Ext(int scan) {
  // Two bytes, a NUL and the scan code, as in \0H for Up.
  return ExtendedKey(scan);
}
std::string Fn(int number) {
  // The scan codes jump between F10 (68) and F11 (133), so the number goes through FunctionKeyScan
  // instead of being added to a base.
  return ExtendedKey(FunctionKeyScan(number));
}
std::string Alt(char letter) {
  // Alt('q') is a NUL and 16. Alt with a capital gives the same text, as both cases of a letter
  // share a scan code.
  return ExtendedKey(LetterScan(letter));
}

// Bytes that one read would deliver, with the time they came. Splitting a sequence over chunks is
// how a case tells a person's pause from a terminal's burst.
struct Chunk {
  std::string bytes;
  // In microseconds on a scale of the test's own; times within a case do not go back.
  std::int64_t at_micros;
};

// One row of a table: what comes in and the keys expected out, in order. Empty `keys` means that
// the bytes must type nothing at all.
struct DecodeCase {
  // Becomes part of the test's name through CaseName, so it holds only letters and digits and must
  // be used once within its table.
  const char* name;
  std::vector<Chunk> chunks;
  std::vector<std::string> keys;
};

// Feeds the chunks at their times, then lets everything held back expire.
std::vector<std::string> Decode(KeyDecoder& decoder, const std::vector<Chunk>& chunks) {
  std::vector<std::string> keys;
  std::int64_t last = 0;
  for (const Chunk& chunk : chunks) {
    // Feed appends to `keys`, so one vector gathers the keys of all chunks and of the last Expire
    // in the order they came out.
    decoder.Feed(chunk.bytes, chunk.at_micros, &keys);
    last = chunk.at_micros;
  }
  // A second past the last chunk is far beyond the Esc wait, so a lone Esc comes out here. A
  // character begun does not: it has no time limit and leaves no key, as TruncatedAtTheEnd shows.
  decoder.Expire(last + 1'000'000, &keys);
  return keys;
}

// A failing case is named, not shown as bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

// Holds nothing itself: the tables below supply the cases, each run through the one test body that
// follows.
class KeyDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTest, DecodesTerminalBytes) {
  // A fresh decoder for each case, so that bytes held by one cannot join those of the next.
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, GetParam().chunks), GetParam().keys);
}

std::string CaseName(const ::testing::TestParamInfo<DecodeCase>& info) {
  return info.param.name;
}

// Both times keep clear of the limit, so the cases that use them do not depend on its exact value;
// EscAtTheLimit is the table case that stands right on it.
constexpr std::int64_t kSoon = 5'000;    // well within the Esc wait
constexpr std::int64_t kLater = 40'000;  // well beyond it

// Two codes for Backspace, DEL and BS, end in the same key. NUL cannot be its own key text,
// because a leading NUL marks an extended key, so it becomes scan code 3. Its input is built by
// length, as the literal "\0" would read as an empty string.
INSTANTIATE_TEST_SUITE_P(
    CharacterKeys, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"Printable", {{"aZ9 ~@", 0}}, {"a", "Z", "9", " ", "~", "@"}},
        DecodeCase{"EnterAsCr", {{"\r", 0}}, {"\r"}},
        // Ctrl+J, a line feed: a key of its own, not Enter.
        DecodeCase{"CtrlJ", {{"\n", 0}}, {"\n"}}, DecodeCase{"Tab", {{"\t", 0}}, {"\t"}},
        DecodeCase{"BackspaceAsDel", {{"\x7f", 0}}, {"\b"}},
        DecodeCase{"BackspaceAsBs", {{"\b", 0}}, {"\b"}},
        DecodeCase{"CtrlLetters", {{"\x01\x03\x13\x1a", 0}}, {"\x01", "\x03", "\x13", "\x1a"}},
        DecodeCase{"CtrlAt", {{std::string(1, '\0'), 0}}, {Ext(kScanCtrlAt)}},
        DecodeCase{"CtrlBackslashToUnderscore", {{"\x1c\x1f", 0}}, {"\x1c", "\x1f"}}),
    CaseName);

// An Esc may be the key itself, Alt with the next key or the start of a sequence, and time helps
// to tell them apart. With q 5,000 microseconds later the two are Alt+Q; at 40,000 the Esc is a
// key of its own and q is typed. In AltO the bytes could also start a longer sequence, so the
// answer waits for expiry. Literals are split after \x1b where a hex digit follows, because the
// escape would otherwise take that digit in: \x1b1 is one number, not two characters.
INSTANTIATE_TEST_SUITE_P(
    EscTiming, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"LoneEsc", {{"\x1b", 0}}, {"\x1b"}},
        DecodeCase{"EscThenLetterLater", {{"\x1b", 0}, {"q", kLater}}, {"\x1b", "q"}},
        DecodeCase{"EscThenLetterSoonIsAlt", {{"\x1b", 0}, {"q", kSoon}}, {Alt('q')}},
        DecodeCase{"AltInOneChunk", {{"\x1bm", 0}}, {Alt('m')}},
        DecodeCase{"AltUpperCase", {{"\x1bQ", 0}}, {Alt('q')}},
        DecodeCase{"AltDigits",
                   {{"\x1b"
                     "1",
                     0},
                    {"\x1b"
                     "0",
                     kLater}},
                   {Ext(kScanAlt1), Ext(kScanAlt0)}},
        DecodeCase{"AltO", {{"\x1bO", 0}}, {Alt('o')}},
        DecodeCase{"EscThenSequenceSplitSoon", {{"\x1b", 0}, {"[A", kSoon}}, {Ext(kScanUp)}},
        DecodeCase{"EscThenBracketLater", {{"\x1b", 0}, {"[A", kLater}}, {"\x1b", "[", "A"}},
        DecodeCase{"TwoQuickEscs", {{"\x1b\x1b", 0}}, {"\x1b", "\x1b"}},
        DecodeCase{"EscAfterText", {{"ab\x1b", 0}, {"c", kLater}}, {"a", "b", "\x1b", "c"}},
        // Exactly at the limit still counts as following.
        DecodeCase{
            "EscAtTheLimit", {{"\x1b", 0}, {"x", KeyDecoder::kEscapeWaitMicros}}, {Alt('x')}}),
    CaseName);

// Terminals spell the same key differently, and the spellings must end in one PC key. Modifiers
// are read and dropped: in \x1b[1;5B the 5 says Ctrl, yet plain Down comes out. The numbers before
// ~ have gaps, with F5 at 15, F6 at 17, F10 at 21 and F11 at 23, so adding the key's number to a
// base would not do. An Esc before a whole sequence, as in MetaPrefixedArrow, is swallowed too.
// The pieces in SequenceSplitAcrossReads join to \x1b[1;5D, which is Left.
INSTANTIATE_TEST_SUITE_P(
    ExtendedKeys, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"CsiArrows",
                   {{"\x1b[A\x1b[B\x1b[D\x1b[C", 0}},
                   {Ext(kScanUp), Ext(kScanDown), Ext(kScanLeft), Ext(kScanRight)}},
        DecodeCase{"Ss3Arrows",
                   {{"\x1bOA\x1bOB\x1bOD\x1bOC", 0}},
                   {Ext(kScanUp), Ext(kScanDown), Ext(kScanLeft), Ext(kScanRight)}},
        DecodeCase{"ModifiedArrows",
                   {{"\x1b[1;2A\x1b[1;5B\x1b[1;8C", 0}},
                   {Ext(kScanUp), Ext(kScanDown), Ext(kScanRight)}},
        DecodeCase{"RxvtShiftAndCtrlArrows", {{"\x1b[a\x1bOd", 0}}, {Ext(kScanUp), Ext(kScanLeft)}},
        DecodeCase{"HomeEndLetters",
                   {{"\x1b[H\x1b[F\x1bOH\x1bOF", 0}},
                   {Ext(kScanHome), Ext(kScanEnd), Ext(kScanHome), Ext(kScanEnd)}},
        DecodeCase{"TildeKeys",
                   {{"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", 0}},
                   {Ext(kScanHome), Ext(kScanInsert), Ext(kScanDelete), Ext(kScanEnd),
                    Ext(kScanPageUp), Ext(kScanPageDown)}},
        DecodeCase{"RxvtHomeEnd", {{"\x1b[7~\x1b[8~", 0}}, {Ext(kScanHome), Ext(kScanEnd)}},
        DecodeCase{
            "ModifiedTilde", {{"\x1b[3;5~\x1b[5;2~", 0}}, {Ext(kScanDelete), Ext(kScanPageUp)}},
        DecodeCase{"RxvtModifiedTilde",
                   {{"\x1b[3^\x1b[2$\x1b[6@", 0}},
                   {Ext(kScanDelete), Ext(kScanInsert), Ext(kScanPageDown)}},
        DecodeCase{"F1ToF4Ss3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS", 0}}, {Fn(1), Fn(2), Fn(3), Fn(4)}},
        DecodeCase{"F1ModifiedCsi", {{"\x1b[1;2P\x1bO5Q", 0}}, {Fn(1), Fn(2)}},
        DecodeCase{"F1ToF5Vt220", {{"\x1b[11~\x1b[15~", 0}}, {Fn(1), Fn(5)}},
        DecodeCase{"F6ToF12",
                   {{"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", 0}},
                   {Fn(6), Fn(7), Fn(8), Fn(9), Fn(10), Fn(11), Fn(12)}},
        DecodeCase{"LinuxConsoleF1ToF5",
                   {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", 0}},
                   {Fn(1), Fn(2), Fn(3), Fn(4), Fn(5)}},
        DecodeCase{"BackTab", {{"\x1b[Z", 0}}, {Ext(kScanBackTab)}},
        DecodeCase{"MetaPrefixedArrow", {{"\x1b\x1b[A", 0}}, {Ext(kScanUp)}},
        DecodeCase{"KeypadApplicationMode", {{"\x1bOM\x1bOq\x1bOk", 0}}, {"\r", "1", "+"}},
        DecodeCase{
            "SequenceSplitAcrossReads", {{"\x1b[1", 0}, {";5", 100}, {"D", 200}}, {Ext(kScanLeft)}},
        DecodeCase{
            "TextAroundSequences", {{"a\x1b[Ab\x1bOPc", 0}}, {"a", Ext(kScanUp), "b", Fn(1), "c"}}),
    CaseName);

// An unknown sequence must vanish whole, since its digits and letters would otherwise reach the
// program as typed text. A trailing x shows that the decoder is back in its ordinary state and
// took neither too few bytes nor too many. \x1b[15 with no end types nothing, although a ~ would
// have made it F5. A hundred digits are dropped along with their ~, or without it once time runs
// out.
INSTANTIATE_TEST_SUITE_P(
    UnknownSequences, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"UnknownTilde", {{"\x1b[99~x", 0}}, {"x"}},
        DecodeCase{"ModifyOtherKeys", {{"\x1b[27;5;13~x", 0}}, {"x"}},
        DecodeCase{"FocusAndBegin", {{"\x1b[I\x1b[O\x1b[E\x1b[Gx", 0}}, {"x"}},
        DecodeCase{"MouseReport", {{"\x1b[<0;12;5Mx", 0}}, {"x"}},
        DecodeCase{"CursorReport", {{"\x1b[12;40Rx", 0}}, {"x"}},
        DecodeCase{"SubParameters", {{"\x1b[1:2Ax", 0}}, {"x"}},
        DecodeCase{"AltPunctuation", {{"\x1b!x", 0}}, {"x"}},
        DecodeCase{"UnknownSs3", {{"\x1bOzx", 0}}, {"x"}},
        DecodeCase{"CutShortByTime", {{"\x1b[1;", 0}, {"x", kLater}}, {"x"}},
        DecodeCase{"CutShortAtTheEnd", {{"\x1b[15", 0}}, {}},
        DecodeCase{"BracketAloneAfterEsc", {{"\x1b[", 0}}, {}},
        // A control byte cannot continue a sequence: it is a key of its own.
        DecodeCase{"BrokenByEnter", {{"\x1b[1\r", 0}}, {"\r"}},
        DecodeCase{"AltEnterIsEnter", {{"\x1b\r", 0}}, {"\r"}},
        DecodeCase{"EndlessParameters", {{"\x1b[" + std::string(100, '1') + "~a", 0}}, {"a"}},
        DecodeCase{"EndlessParametersCutShort",
                   {{"\x1b[" + std::string(100, '1'), 0}, {"a", kLater}},
                   {"a"}}),
    CaseName);

// Characters come out as bytes of code page 437: U+00E9 is \xc3\xa9 going in and \x82 coming out.
// Those without a place there, such as the euro sign, type nothing. Greek beta takes \xe1, the
// place of the German sharp s. Ill-formed bytes are dropped, and decoding takes up again at the
// next byte that can start something: after \xc3 the a is still typed, and after \xe2\x95 the
// arrow sequence is still Up. \x9b alone is no introducer here, so the A behind it is just a
// letter.
INSTANTIATE_TEST_SUITE_P(
    Utf8, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"Latin1Letters", {{"\xc3\xa9\xc3\x87\xc3\xbf", 0}}, {"\x82", "\x80", "\x98"}},
        DecodeCase{
            "BoxAndGreek", {{"\xe2\x95\x94\xcf\x80\xe2\x96\x88", 0}}, {"\xc9", "\xe3", "\xdb"}},
        DecodeCase{"NoBreakSpace", {{"\xc2\xa0", 0}}, {"\xff"}},
        DecodeCase{"LookAlikeBeta", {{"\xce\xb2", 0}}, {"\xe1"}},
        DecodeCase{"SplitAcrossReads", {{"\xe2\x96", 0}, {"\x91", 100}}, {"\xb0"}},
        DecodeCase{"NotInTheCodePage",
                   {{"\xe2\x82\xac"
                     "a\xf0\x9f\x98\x80",
                     0}},
                   {"a"}},
        // The arrow glyph of code 27 must not type an Esc.
        DecodeCase{"GlyphOfAControlCode", {{"\xe2\x86\x90\xe2\x98\xba", 0}}, {}},
        DecodeCase{"LoneContinuation",
                   {{"\x80\xbf"
                     "a",
                     0}},
                   {"a"}},
        DecodeCase{"TruncatedThenAscii",
                   {{"\xc3"
                     "a",
                     0}},
                   {"a"}},
        DecodeCase{"TruncatedThenEsc", {{"\xe2\x95\x1b[A", 0}}, {Ext(kScanUp)}},
        DecodeCase{"Overlong",
                   {{"\xc0\xaf\xe0\x80\xaf"
                     "a",
                     0}},
                   {"a"}},
        DecodeCase{"Surrogate",
                   {{"\xed\xa0\x80"
                     "a",
                     0}},
                   {"a"}},
        DecodeCase{"BeyondUnicode",
                   {{"\xf4\x90\x80\x80\xf8"
                     "a",
                     0}},
                   {"a"}},
        DecodeCase{"C1Csi",
                   {{"\x9b"
                     "A",
                     0}},
                   {"A"}},
        DecodeCase{"TruncatedAtTheEnd", {{"\xe2\x95", 0}}, {}}),
    CaseName);

// A character begun waits for the rest of its bytes however long they take: nothing else
// can come between them. Only a byte that cannot go on ends it.
INSTANTIATE_TEST_SUITE_P(
    SplitCharacters, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"TwoBytesAPauseApart", {{"\xc3", 0}, {"\xa9", kLater}}, {"\x82"}},
        DecodeCase{"ThreeBytesPausesApart",
                   {{"\xe2", 0}, {"\x95", kLater}, {"\x94", 2 * kLater}},
                   {"\xc9"}},
        DecodeCase{"TextAroundASplitCharacter",
                   {{"a\xc3", 0},
                    {"\xa9"
                     "b",
                     kLater}},
                   {"a", "\x82", "b"}},
        DecodeCase{"SplitThenALetter", {{"\xc3", 0}, {"a", kLater}}, {"a"}},
        DecodeCase{"SplitThenAnEsc", {{"\xe2\x95", 0}, {"\x1b[A", kLater}}, {Ext(kScanUp)}},
        // Alt with a character beyond ASCII types the character, split or not.
        DecodeCase{"AltWithACharacter", {{"\x1b\xc3\xa9", 0}}, {"\x82"}},
        DecodeCase{"AltWithASplitCharacter", {{"\x1b\xc3", 0}, {"\xa9", kLater}}, {"\x82"}},
        DecodeCase{"EscSoonThenASplitCharacter",
                   {{"\x1b", 0}, {"\xc3", kSoon}, {"\xa9", kLater}},
                   {"\x82"}},
        DecodeCase{
            "EscAloneThenACharacter", {{"\x1b", 0}, {"\xc3\xa9", kLater}}, {"\x1b", "\x82"}}),
    CaseName);

// Reports a terminal sends on its own, in one burst, type nothing: mouse reports in the X10
// form (three bytes, or in mode 1005 characters of up to two bytes) and the strings of OSC,
// DCS, APC and PM replies, ended by BEL or ST.
INSTANTIATE_TEST_SUITE_P(
    TerminalReports, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"X10Mouse",
                   {{"a\x1b[M #!"
                     "b",
                     0}},
                   {"a", "b"}},
        DecodeCase{"X10MouseFarOut",
                   {{"\x1b[M#\xff\xfe"
                     "b",
                     0}},
                   {"b"}},
        // Beyond the last position the form can carry, xterm sends a NUL.
        DecodeCase{"X10MousePastTheEnd", {{"\x1b[M \0!b"s, 0}}, {"b"}},
        // A byte that may lead a two-byte character but is not followed by one: a byte alone.
        DecodeCase{"X10MouseWithALeadByte",
                   {{"\x1b[M \xc3!"
                     "b",
                     0}},
                   {"b"}},
        DecodeCase{"X10MouseEndingInALeadByte", {{"\x1b[M !\xc3", 0}, {"b", kSoon}}, {"b"}},
        DecodeCase{"X10MouseEndingInALeadByteAtTheEnd", {{"\x1b[M !\xc3", 0}}, {}},
        DecodeCase{"Mode1005Mouse",
                   {{"a\x1b[M \xc2\xa0\xc3\x80"
                     "b",
                     0}},
                   {"a", "b"}},
        DecodeCase{"Mode1005MouseAllWide",
                   {{"\x1b[M\xc2\x80\xc4\x80\xdf\xbf"
                     "b",
                     0}},
                   {"b"}},
        DecodeCase{"MouseReportsBackToBack", {{"\x1b[M #!\x1b[M@$\"\x1b[M#$\"x", 0}}, {"x"}},
        DecodeCase{
            "MouseReportSplitSoon", {{"\x1b[M", 0}, {" #", kSoon}, {"!x", 2 * kSoon}}, {"x"}},
        DecodeCase{"OscEndedByBel",
                   {{"a\x1b]11;rgb:0000/0000/0000\x07"
                     "b",
                     0}},
                   {"a", "b"}},
        DecodeCase{"OscEndedBySt", {{"a\x1b]10;rgb:ffff/ffff/ffff\x1b\\b", 0}}, {"a", "b"}},
        DecodeCase{"OscEndedByEightBitSt",
                   {{"\x1b]0;title\x9c"
                     "b",
                     0}},
                   {"b"}},
        // 0x9C continues a character begun (U+00DC here): it ends the string only elsewhere.
        DecodeCase{"OscWithACharacterEndingIn9C",
                   {{"\x1b]l\xc3\x9c"
                     "ber\x1b\\b",
                     0}},
                   {"b"}},
        DecodeCase{"OscEmpty",
                   {{"\x1b]\x07"
                     "b",
                     0}},
                   {"b"}},
        DecodeCase{"DcsReply", {{"\x1bP1$r0;1m\x1b\\b", 0}}, {"b"}},
        DecodeCase{"DcsTermcapReply", {{"\x1bP1+r6b637531=1b4f41\x1b\\b", 0}}, {"b"}},
        DecodeCase{"ApcReply", {{"\x1b_Gi=1;OK\x1b\\b", 0}}, {"b"}},
        DecodeCase{"PmString", {{"\x1b^note\x1b\\b", 0}}, {"b"}},
        DecodeCase{"StringSplitSoon",
                   {{"\x1b]11;rgb:00", 0},
                    {"00/0000/0000", kSoon},
                    {"\x1b", 2 * kSoon},
                    {"\\b", 3 * kSoon}},
                   {"b"}},
        DecodeCase{"StringOfFourKiB",
                   {{"\x1b]" + std::string(4093, 'x') +
                         "\x07"
                         "b",
                     0}},
                   {"b"}}),
    CaseName);

// The keys `text` types, one a byte.
std::vector<std::string> Typed(const std::string& text) {
  std::vector<std::string> keys;
  // Built from a count and a character, each byte becomes a string of length one, whatever its
  // value.
  for (const char c : text)
    keys.emplace_back(1, c);
  return keys;
}

// `first`, then the keys of `text`.
std::vector<std::string> Then(std::vector<std::string> first, const std::string& text) {
  // `first` is the key that the introducer itself types, or empty where Alt with that character
  // has none: \x1bP gives Alt+P, \x1b] nothing. The limit counts the whole string with introducer
  // and end: 2 + 4093 + 1 = 4096 bytes are still dropped, while 2 + 4094 + 1 = 4097 come back as
  // 4094 letters and the BEL.
  const std::vector<std::string> rest = Typed(text);
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// The same introducers from a person: Alt with that key, as ever, and whatever follows
// typed. A string that does not end in time, or within 4 KiB, gives back every byte.
INSTANTIATE_TEST_SUITE_P(
    ReportIntroducersAlone, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"AltShiftP", {{"\x1bP", 0}}, {Alt('p')}},
        DecodeCase{"AltShiftPThenALetterLater", {{"\x1bP", 0}, {"x", kLater}}, {Alt('p'), "x"}},
        // Alt with punctuation has no PC key: nothing, then what follows.
        DecodeCase{"AltBracketUnderscoreAndCaret",
                   {{"\x1b]", 0}, {"\x1b_", kLater}, {"\x1b^", 2 * kLater}, {"x", 3 * kLater}},
                   {"x"}},
        DecodeCase{"AltBracketThenMLater", {{"\x1b[", 0}, {"M", kLater}}, {"M"}},
        DecodeCase{"AltBracketMThenLettersLater", {{"\x1b[M", 0}, {"ab", kLater}}, {"a", "b"}},
        DecodeCase{"MouseFormCutShortByTime", {{"\x1b[M a", 0}, {"b", kLater}}, {" ", "a", "b"}},
        DecodeCase{"MouseFormBrokenByEnter", {{"\x1b[M a\rb", 0}}, {" ", "a", "\r", "b"}},
        DecodeCase{
            "StringCutShortByTime", {{"\x1bPab", 0}, {"c", kLater}}, {Alt('p'), "a", "b", "c"}},
        DecodeCase{"OscCutShortByTime", {{"\x1b]12", 0}, {"c", kLater}}, {"1", "2", "c"}},
        DecodeCase{"StringCutShortAtTheEnd", {{"\x1b_ab\x1b", 0}}, {"a", "b", "\x1b"}},
        DecodeCase{"StringBrokenByEnter", {{"\x1b]ab\rc", 0}}, {"a", "b", "\r", "c"}},
        DecodeCase{"StringBrokenByAKey", {{"\x1b]ab\x1b[Ac", 0}}, {"a", "b", Ext(kScanUp), "c"}},
        DecodeCase{"AltShiftPThenAltX", {{"\x1bP\x1bx", 0}}, {Alt('p'), Alt('x')}},
        DecodeCase{"StringBeyondFourKiB",
                   {{"\x1bP" + std::string(5000, 'x'), 0}},
                   Then({Alt('p')}, std::string(5000, 'x'))},
        DecodeCase{"StringEndedBeyondFourKiB",
                   {{"\x1bP" + std::string(5000, 'x') + "\x1b\\", 0}},
                   Then({Alt('p')}, std::string(5000, 'x'))},
        DecodeCase{"StringEndedOneByteBeyondFourKiB",
                   {{"\x1b]" + std::string(4094, 'x') + "\x07", 0}},
                   Then({}, std::string(4094, 'x') + "\x07")}),
    CaseName);

// Characters typed in the locale's character set. Latin-1 and EUC-JP are made for the test;
// the "C" locale reads UTF-8.
struct LocaleCase {
  const char* name;
  // Either latin1 or eucjp, which the fixture makes, or a name for which DecoderFor passes no
  // directory.
  const char* locale;
  std::vector<Chunk> chunks;
  std::vector<std::string> keys;
};

void PrintTo(const LocaleCase& c, std::ostream* out) {
  *out << c.name;
}

// Makes the two test locales on disk once for all cases; DecoderFor then picks a locale by name
// for each case.
class LocaleKeyDecoderTest : public ::testing::TestWithParam<LocaleCase> {
 protected:
  static void SetUpTestSuite() {
    directory_ = new testing_support::TempDirectory;
    // Just the characters that the cases type, two of them in two bytes and one in three behind
    // the lead byte \x8f. In the PC set they come out as \xe0, \xf8 and \x82.
    const std::vector<testing_support::MappedCharacter> euc_jp = {
        {U'\u03B1', "\xa6\xc1"},     // alpha
        {U'\u00B0', "\xa1\xeb"},     // degree sign
        {U'\u00E9', "\x8f\xab\xb1"}  // e acute, from the supplementary set
    };
    std::string error;
    // The 1 here and the 3 below match the longest character of each set in bytes. A failed ASSERT
    // leaves the function at once, so the second locale is not tried without the first.
    ASSERT_TRUE(testing_support::MakeLocale(directory_->path(), "latin1", "ISO-8859-1", 1,
                                            testing_support::Latin1Characters(), &error))
        << error;
    ASSERT_TRUE(
        testing_support::MakeLocale(directory_->path(), "eucjp", "EUC-JP", 3, euc_jp, &error))
        << error;
  }
  static void TearDownTestSuite() {
    // Deleted only after the last case, because DecoderFor uses this path each time a case asks
    // for a made locale.
    delete directory_;
    directory_ = nullptr;
  }

  // The decoder of the host, made while the locale was the process's own.
  static KeyDecoder DecoderFor(const std::string& name) {
    // Only the two locales made here are looked for in the test's directory; names such as C and
    // POSIX go with an empty path.
    const bool made = name == "latin1" || name == "eucjp";
    // The switch lasts as long as `global` is in scope. The returned decoder is built before that
    // scope ends, so it still sees the locale asked for.
    const testing_support::GlobalCharacterLocale global(
        made ? directory_->path() : std::filesystem::path(), name);
    // EXPECT and not ASSERT, because a function that returns a value cannot contain an ASSERT.
    EXPECT_TRUE(global.set()) << name;
    // LC_GLOBAL_LOCALE is the handle for whatever locale the process has at that moment, so the
    // decoder must take what it needs while it is being made.
    return KeyDecoder(LC_GLOBAL_LOCALE);
  }

  // Static because the framework makes a new fixture object for each case; SetUpTestSuite
  // allocates it and TearDownTestSuite frees it.
  static testing_support::TempDirectory* directory_;
};

testing_support::TempDirectory* LocaleKeyDecoderTest::directory_ = nullptr;

// The process's locale is "C" again by the time the decoder reads: it keeps its own.
TEST_P(LocaleKeyDecoderTest, DecodesCharactersOfTheLocalesSet) {
  KeyDecoder decoder = DecoderFor(GetParam().locale);
  EXPECT_EQ(Decode(decoder, GetParam().chunks), GetParam().keys);
}

// The same byte means different things by locale: \xe9 is a whole letter in Latin-1 but would
// start a three-byte character in UTF-8. The three encodings of e acute, \xe9, \x8f\xab\xb1 and
// \xc3\xa9, must all give \x82. In Latin-1 \x9b is a control code that types nothing and starts no
// sequence, so the a behind it is typed. Utf8Locale ends in a begun \xc4, which leaves no key.
INSTANTIATE_TEST_SUITE_P(
    Characters, LocaleKeyDecoderTest,
    ::testing::Values(
        LocaleCase{"Latin1Letters",
                   "latin1",
                   {{"\xe9\xc7\xff\xf1\xa3\xbd\xa0", 0}},
                   {"\x82", "\x80", "\x98", "\xa4", "\x9c", "\xab", "\xff"}},
        // Lead bytes of UTF-8 are letters here, each a key.
        LocaleCase{"Latin1NotUtf8", "latin1", {{"\xc4\xc5", 0}}, {"\x8e", "\x8f"}},
        LocaleCase{"Latin1NotInTheCodePage",
                   "latin1",
                   {{"\xa4\x9b"
                     "a",
                     0}},
                   {"a"}},
        LocaleCase{"Latin1ControlsAndSequences",
                   "latin1",
                   {{"\x1b[A\r\n\t\x1bq", 0}},
                   {Ext(kScanUp), "\r", "\n", "\t", Alt('q')}},
        LocaleCase{
            "EucJp", "eucjp", {{"\xa6\xc1\xa1\xeb\x8f\xab\xb1", 0}}, {"\xe0", "\xf8", "\x82"}},
        LocaleCase{"EucJpSplitAcrossReads",
                   "eucjp",
                   {{"\x8f", 0}, {"\xab", 100}, {"\xb1", 200}},
                   {"\x82"}},
        // A byte that cannot go on drops what came before and counts afresh.
        LocaleCase{"EucJpBrokenByALetter",
                   "eucjp",
                   {{"\xa6"
                     "a",
                     0}},
                   {"a"}},
        LocaleCase{"EucJpBrokenByASequence", "eucjp", {{"\xa6\x1b[B", 0}}, {Ext(kScanDown)}},
        LocaleCase{"EucJpSplitByAPause", "eucjp", {{"\xa6", 0}, {"\xc1", kLater}}, {"\xe0"}},
        LocaleCase{"EucJpSplitByPauses",
                   "eucjp",
                   {{"\x8f", 0}, {"\xab", kLater}, {"\xb1", 2 * kLater}},
                   {"\x82"}},
        // 0x9C ends a string unless it can continue a character begun; neither set lets it.
        LocaleCase{"Latin1OscEndedByEightBitSt",
                   "latin1",
                   {{"\x1b]0;\xe9t\xe9\x9c"
                     "b",
                     0}},
                   {"b"}},
        LocaleCase{"EucJpOscEndedByEightBitSt",
                   "eucjp",
                   {{"\x1b]0;\xa6\xc1\xa6\x9c"
                     "b",
                     0}},
                   {"b"}},
        LocaleCase{"EucJpSplitCharacterThenAMouseReport",
                   "eucjp",
                   {{"\xa6", 0}, {"\xc1\x1b[M #!b", kLater}},
                   {"\xe0", "b"}},
        LocaleCase{"CLocaleReadsUtf8", "C", {{"\xc3\xa9\xe2\x95\x94", 0}}, {"\x82", "\xc9"}},
        LocaleCase{"PosixLocaleReadsUtf8", "POSIX", {{"\xc3\xa9", 0}}, {"\x82"}},
        LocaleCase{"Utf8Locale", "C.UTF-8", {{"\xc3\xa9\xc4", 0}}, {"\x82"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoderDeadline, HeldBytesHaveADeadlineAndExpireOnlyAfterIt) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  // With nothing held there is no deadline, so a reader may wait for bytes without a timeout.
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\x1b", 1000, &keys);
  ASSERT_TRUE(decoder.Deadline().has_value());
  // Strictly later than the wait: a byte that comes exactly at the limit still counts as following
  // the Esc, so Expire at that very time must not give the Esc up.
  EXPECT_GT(*decoder.Deadline(), 1000 + KeyDecoder::kEscapeWaitMicros);
  decoder.Expire(1000 + KeyDecoder::kEscapeWaitMicros, &keys);
  EXPECT_TRUE(keys.empty());
  // Expiring at the deadline itself must be enough, so that a caller that sleeps until then gets
  // its key on the first wake-up.
  decoder.Expire(*decoder.Deadline(), &keys);
  EXPECT_EQ(keys, std::vector<std::string>{"\x1b"});
  EXPECT_FALSE(decoder.Deadline().has_value());
}

// A character begun is no reason to wake up: it waits for its next byte as long as it takes.
TEST(KeyDecoderDeadline, ACharacterBegunHasNone) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  decoder.Feed("\xe2\x95", 1000, &keys);
  EXPECT_FALSE(decoder.Deadline().has_value());
  // Almost ten seconds after the bytes came, Expire must still leave them held; \x94 then
  // completes \xe2\x95\x94, a box corner that is \xc9 in the PC set.
  decoder.Expire(10'000'000, &keys);
  decoder.Feed("\x94", 20'000'000, &keys);
  EXPECT_EQ(keys, std::vector<std::string>{"\xc9"});
}

// A report begun waits as an Esc does: its bytes come in one burst.
TEST(KeyDecoderDeadline, AReportBegunHasTheEscWait) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  decoder.Feed("\x1b]11;rgb:", 1000, &keys);
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_GT(*decoder.Deadline(), 1000 + KeyDecoder::kEscapeWaitMicros);
  decoder.Expire(*decoder.Deadline(), &keys);
  // Alt with ] has no PC key, so the seven characters behind the introducer are all that comes
  // back.
  EXPECT_EQ(keys, Typed("11;rgb:"));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoderTerminfo, TerminalsOwnSequencesAreKeysAndCommonOnesStayAsTheyAre) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[@", Ext(kScanInsert));  // a terminal's own Insert
  decoder.AddSequence("\x1b[1~", Ext(kScanHome));   // the common form: nothing to add
  decoder.AddSequence("\x7f", Ext(kScanDelete));    // not an Esc sequence: ignored
  decoder.AddSequence("\x1b[[[Z", Fn(12));          // longer than a form that would drop it
  // The four run together in one chunk, so the result also shows where each ends: none takes bytes
  // from the next. \x7f stays Backspace in spite of the Delete asked for, and \x1b[[[Z is followed
  // to its last byte before it is judged.
  EXPECT_EQ(Decode(decoder, {{"\x1b[@\x1b[1~\x7f\x1b[[[Z", 0}}),
            (std::vector<std::string>{Ext(kScanInsert), Ext(kScanHome), "\b", Fn(12)}));
}

// Report forms that are a terminal's own keys stay its keys: F1 of the SCO console, and of
// the VT52.
TEST(KeyDecoderTerminfo, TerminalsOwnKeysInTheFormsOfReports) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[M", Fn(1));
  decoder.AddSequence("\x1bP", Fn(1));
  EXPECT_EQ(Decode(decoder, {{"\x1b[M #!\x1bP1$r\x1b\\", 0}}),
            (std::vector<std::string>{Fn(1), " ", "#", "!", Fn(1), "1", "$", "r"}));
}

// Pairs the bytes so far with the verdict on them; a C string will do, since no case holds a NUL.
struct MatchCase {
  const char* sequence;
  EscapeMatch match;
};

TEST(MatchEscapeSequence, TellsIncompleteFromKeysAndDrops) {
  // kIncomplete means that more bytes could still make a key: two Escs may be the start of a
  // prefixed arrow. kKey is a finished key, and kDrop a finished sequence without one, such as
  // \x1b[9A. kBroken marks a last byte that cannot belong to the sequence, like the BEL after
  // \x1b[1. The decoder must not lose such a byte: BrokenByEnter shows it typed as a key of its
  // own.
  const std::vector<MatchCase> cases = {
      {"\x1b", EscapeMatch::kIncomplete},     {"\x1b[", EscapeMatch::kIncomplete},
      {"\x1b[1;5", EscapeMatch::kIncomplete}, {"\x1bO", EscapeMatch::kIncomplete},
      {"\x1b[[", EscapeMatch::kIncomplete},   {"\x1b\x1b", EscapeMatch::kIncomplete},
      {"\x1b[A", EscapeMatch::kKey},          {"\x1bx", EscapeMatch::kKey},
      {"\x1b[9A", EscapeMatch::kDrop},        {"\x1b[?1;2c", EscapeMatch::kDrop},
      {"\x1b[1\x07", EscapeMatch::kBroken},   {"\x1b\x7f", EscapeMatch::kBroken},
      {"\x1b\x1b\x1b", EscapeMatch::kBroken}, {"\x1bO1\x1b", EscapeMatch::kBroken},
  };
  for (const MatchCase& c : cases) {
    // Needed as a place for the result but not compared here: the tables above check the key
    // texts.
    std::string key;
    EXPECT_EQ(MatchEscapeSequence(c.sequence, &key), c.match)
        << ::testing::PrintToString(c.sequence);
  }
}

}  // namespace
}  // namespace host
