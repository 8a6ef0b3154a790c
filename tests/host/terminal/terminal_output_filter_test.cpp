/*
 * Feeds pieces of terminal output to a fresh filter in each case and compares all that it lets
 * through with the bytes expected. The cases pin down one contract: changes of colour and
 * attribute are held back and merged, then sent as one rendition when something depends on them,
 * such as a printed character, an erase or a line feed. Cursor motions and the bell pass without
 * sending them. The filter keeps its state between calls, so a sequence may be cut across two
 * writes.
 */
#include "host/terminal/terminal_output_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

struct FilterCase {
  const char* name;
  std::vector<std::string> writes;  // what ncurses wrote, in pieces
  std::string sent;                 // what reaches the terminal
};

// The terminal's character set is not known at first: it is set with the first character.
class TerminalOutputFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TerminalOutputFilterTest, HoldsBackRenditionsUntilTheyMatter) {
  TerminalOutputFilter filter;
  std::string sent;
  // The same filter takes every piece, or a cut sequence could not be completed. The outputs are
  // joined, so a case does not say which call let a byte out.
  for (const std::string& write : GetParam().writes)
    sent += filter.Filter(write);
  EXPECT_EQ(sent, GetParam().sent);
}

// A merged rendition starts from 0 and names all that holds: bold and blink give 0;1;5, and ending
// blink then gives 0;1 instead of passing 25 on. The unknown parameter 73 goes through as written,
// and so does the 31 after it, although red was already set.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalOutputFilterTest,
    ::testing::Values(
        FilterCase{"FirstCharacterGetsTheFullRendition",
                   {"\x1b[38;5;227m\x1b[48;5;16mx"},
                   "\x1b(B\x1b[0;38;5;227;48;5;16mx"},
        // ncurses resets at the end of every update and sets the colours again in the next.
        FilterCase{"ResetAndSameColoursAgainCostNothing",
                   {"\x1b[38;5;227mx\x1b(B\x1b[m\x1b[39;49m", "\x1b[38;5;227my_\b\x1b(B\x1b[m"},
                   "\x1b(B\x1b[0;38;5;227mxy_\b"},
        FilterCase{
            "ChangedColourIsSent", {"\x1b[31mx\x1b[m\x1b[32my"}, "\x1b(B\x1b[0;31mx\x1b[0;32my"},
        FilterCase{"AttributesAddUpAndTurnOff",
                   {"\x1b[1m\x1b[5mx\x1b[25my\x1b[22mz"},
                   "\x1b(B\x1b[0;1;5mx\x1b[0;1my\x1b[0mz"},
        FilterCase{"MotionsDoNotSettle",
                   {"\x1b[31mx\x1b[m\x1b[5;10H\r\b\x1b[A\x1b[?25l\x1b[31my"},
                   "\x1b(B\x1b[0;31mx\x1b[5;10H\r\b\x1b[A\x1b[?25ly"},
        // Erasing fills with the background in effect: it must be the one ncurses wanted.
        FilterCase{
            "EraseSettlesFirst", {"\x1b[44mx\x1b[m\x1b[K"}, "\x1b(B\x1b[0;44mx\x1b[0m\x1b[K"},
        FilterCase{"LineFeedSettlesFirst", {"\x1b[44mx\x1b[m\n"}, "\x1b(B\x1b[0;44mx\x1b[0m\n"},
        FilterCase{"LeavingTheScreenSettlesAndForgets",
                   {"\x1b[31mx\x1b[m\x1b[?1049l\x1b[mz"},
                   "\x1b(B\x1b[0;31mx\x1b[0m\x1b[?1049l\x1b(B\x1b[0mz"},
        FilterCase{
            "SequenceCutBetweenWrites", {"\x1b[31mx\x1b[3", "2my"}, "\x1b(B\x1b[0;31mx\x1b[0;32my"},
        FilterCase{"StringSequenceCutBetweenWrites",
                   {"\x1b]0;ti", "tle\a", "x"},
                   "\x1b(B\x1b[0m\x1b]0;title\ax"},
        FilterCase{"DirectColourColonForm",
                   {"\x1b[38:2::255:255:85mx"},
                   "\x1b(B\x1b[0;38:2::255:255:85mx"},
        FilterCase{"UnknownParameterPassesAsItIs",
                   {"\x1b[31mx\x1b[73my\x1b[31mz\x1b[0;31mw"},
                   "\x1b(B\x1b[0;31mx\x1b[73my\x1b[31mz\x1b[0;31mw"},
        FilterCase{
            "Utf8PassesWhole", {"\x1b[31m\xe2\x95\x94\xe2"}, "\x1b(B\x1b[0;31m\xe2\x95\x94\xe2"},
        FilterCase{"BellPassesAtOnce", {"\x1b[31m\a"}, "\a"},
        FilterCase{"PaletteResetIsDropped",
                   {"\x1b]104\a\x1b]104;1\x1b\\\x1b]0;t\a"},
                   "\x1b(B\x1b[0m\x1b]0;t\a"}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
