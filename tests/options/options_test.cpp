// The command line as the parser reads it: what each argument list sets, and the complaint
// for each one it refuses.
#include "options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using command_line::Options;
using command_line::ParseResult;
using ::testing::ContainsRegex;
using ::testing::StartsWith;
using Outcome = command_line::ParseResult::Outcome;
using Kind = host::AudioChoice::Kind;

// argv as main gets it: the program's name first, every string writable. No settings file
// lies under it.
ParseResult Parse(std::vector<std::string> args, Options* options) {
  // The name goes in before the pointers are gathered below: inserting moves the strings, and a
  // pointer to a short string's characters would be left dangling. `args` is a copy, so the case's
  // own list stays as it was.
  args.insert(args.begin(), "scribomata");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args)
    argv.push_back(arg.data());
  // argv ends in a null pointer, as the language promises main, and argc leaves it out: {"--card",
  // "none"} makes argc 3 and argv[3] null.
  argv.push_back(nullptr);
  // `args` is gone once this returns, so an option that merely pointed into argv would be unusable
  // in the tests; what the parser keeps has to be a copy.
  return command_line::ParseOptions(static_cast<int>(args.size()), argv.data(),
                                    command_line::Places{}, options);
}

// The two parts of --card=BASE,DMA as a case expects them. The base is hexadecimal on the command
// line without a prefix, so the argument 240,3 is written here as Card{0x240, 3}.
struct Card {
  std::uint16_t base_port;
  int dma_channel;
};

// One accepted command line and the options it should give. Fields left out of a case keep the
// value expected when the option is absent, except `card`, which then means no card; that is why
// cases with the usual card spell out kDefaultCard. The designated initialisers have to follow the
// order of declaration.
struct RunCase {
  // This becomes the last part of the test's name, so it must be unique within the table and hold
  // letters, digits or underscores only.
  const char* name;
  // The arguments after the program's name, which Parse puts in front.
  std::vector<std::string> args;
  // Empty means the program runs without a card, as --card=none asks.
  std::optional<Card> card;
  Kind audio = Kind::kAuto;
  std::string wav_path = {};
  // A percentage from 0 to 100; 100 is also what a command line without --volume gives.
  int volume = 100;
  // The directory as typed, not as found on disk: --clips=/ETC/ is expected back as "/ETC/".
  std::string clip_dir = {};
  bool window = false;
  // Full screen counts as a window, so a case that sets this has to set `window` too.
  bool fullscreen = false;
  // Empty without --text. A bare --text gives "PRINTCOL.TXT", so being present and having a name
  // of one's own are separate things.
  std::optional<std::string> text_out = {};
  // False stands both for --aspect=4:3 and for no --aspect at all.
  bool square_dots = false;
};

// gtest finds this through the argument's type, so it has to stay in the same namespace as
// RunCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

// The class is empty, but each table needs a fixture of its own, because the parameter type is
// part of it.
class OptionsRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(OptionsRunTest, SetsTheOptions) {
  const RunCase& c = GetParam();
  // A fresh object for each case, so the checks below see the defaults together with this command
  // line and nothing from the case before.
  Options options;
  const ParseResult result = Parse(c.args, &options);
  // The test stops here when the line is refused, since the options would then say little; the
  // complaint is printed with the failure.
  ASSERT_EQ(result.outcome, Outcome::kRun) << result.text;
  // An accepted line leaves nothing to print, not even a warning.
  EXPECT_EQ(result.text, "");
  // Stopping here guards the dereferences below: once both sides agree, a card expected is a card
  // present.
  ASSERT_EQ(options.card.has_value(), c.card.has_value());
  if (c.card) {
    EXPECT_EQ(options.card->base_port, c.card->base_port);
    EXPECT_EQ(options.card->dma_channel, c.card->dma_channel);
  }
  EXPECT_EQ(options.audio.kind, c.audio);
  EXPECT_EQ(options.audio.wav_path, c.wav_path);
  // Checked apart from the kind and the path, because --audio must leave the level alone whether
  // it comes before or after --volume.
  EXPECT_EQ(options.audio.volume_percent, c.volume);
  EXPECT_EQ(options.clip_dir, c.clip_dir);
  EXPECT_EQ(options.window, c.window);
  EXPECT_EQ(options.fullscreen, c.fullscreen);
  // The optionals are compared whole, so no --text and --text with some name cannot pass for each
  // other.
  EXPECT_EQ(options.text_out, c.text_out);
  EXPECT_EQ(options.square_dots, c.square_dots);
}

// What a command line without --card gives; "0220,01" has to come to the same card.
constexpr Card kDefaultCard{0x220, 1};

// Where options repeat, the later one wins: --card=none followed by --card 300,2 gives 0x300 and
// 2. An abbreviation has to fit one option alone, so --ca is --card, while --c would fit --clips
// too. --fullscreen=no gives back what --window had set: with --window before it the window stays,
// after --fullscreen alone there is none. The parser looks for the clip directory on disk, so
// these cases use ones a Linux system has: "/", "." and /etc.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsRunTest,
    ::testing::Values(
        RunCase{.name = "Nothing", .args = {}, .card = kDefaultCard},
        RunCase{.name = "CardJoined", .args = {"--card=240,3"}, .card = Card{0x240, 3}},
        RunCase{.name = "CardSeparate", .args = {"--card", "240,3"}, .card = Card{0x240, 3}},
        RunCase{.name = "CardNoneJoined", .args = {"--card=none"}, .card = std::nullopt},
        RunCase{.name = "CardNoneSeparate", .args = {"--card", "none"}, .card = std::nullopt},
        RunCase{
            .name = "HighestBaseAndChannel", .args = {"--card=FFF0,7"}, .card = Card{0xFFF0, 7}},
        RunCase{.name = "LowerCaseHex", .args = {"--card=2a0,0"}, .card = Card{0x2A0, 0}},
        RunCase{.name = "LeadingZeros", .args = {"--card=0220,01"}, .card = kDefaultCard},
        RunCase{.name = "AudioJoined",
                .args = {"--audio=wav:out.wav"},
                .card = kDefaultCard,
                .audio = Kind::kWav,
                .wav_path = "out.wav"},
        RunCase{.name = "AudioSeparate",
                .args = {"--audio", "none"},
                .card = kDefaultCard,
                .audio = Kind::kNone},
        RunCase{.name = "LastOneCounts",
                .args = {"--card=none", "--audio=none", "--card", "300,2", "--audio=auto"},
                .card = Card{0x300, 2}},
        RunCase{.name = "DoubleDashAtTheEnd", .args = {"--card=none", "--"}, .card = std::nullopt},
        RunCase{
            .name = "VolumeJoined", .args = {"--volume=50"}, .card = kDefaultCard, .volume = 50},
        RunCase{
            .name = "VolumeSeparate", .args = {"--volume", "0"}, .card = kDefaultCard, .volume = 0},
        RunCase{.name = "VolumeFull", .args = {"--volume=100"}, .card = kDefaultCard},
        RunCase{.name = "VolumeLeadingZeros",
                .args = {"--volume=007"},
                .card = kDefaultCard,
                .volume = 7},
        // --audio chooses where the sound goes and leaves its level alone, in either order.
        RunCase{.name = "VolumeBeforeAudio",
                .args = {"--volume=30", "--audio=wav:a.wav"},
                .card = kDefaultCard,
                .audio = Kind::kWav,
                .wav_path = "a.wav",
                .volume = 30},
        RunCase{.name = "VolumeAfterAudio",
                .args = {"--audio", "none", "--volume", "30"},
                .card = kDefaultCard,
                .audio = Kind::kNone,
                .volume = 30},
        RunCase{
            .name = "ClipsJoined", .args = {"--clips=/"}, .card = kDefaultCard, .clip_dir = "/"},
        RunCase{.name = "ClipsSeparate",
                .args = {"--clips", "."},
                .card = kDefaultCard,
                .clip_dir = "."},
        // Found by the DOS name rules, as the clips in it will be; kept as written.
        RunCase{.name = "ClipsInOtherCase",
                .args = {"--clips=/ETC/"},
                .card = kDefaultCard,
                .clip_dir = "/ETC/"},
        RunCase{.name = "Window", .args = {"--window"}, .card = kDefaultCard, .window = true},
        // An abbreviation that fits one option alone is that option.
        RunCase{.name = "Abbreviations",
                .args = {"--ca=none", "--vol", "40", "--w"},
                .card = std::nullopt,
                .volume = 40,
                .window = true},
        RunCase{.name = "AspectSquare",
                .args = {"--aspect=square"},
                .card = kDefaultCard,
                .square_dots = true},
        RunCase{.name = "AspectFourThree", .args = {"--aspect=4:3"}, .card = kDefaultCard},
        RunCase{.name = "AspectSeparate",
                .args = {"--window", "--aspect", "square"},
                .card = kDefaultCard,
                .window = true,
                .square_dots = true},
        RunCase{.name = "AspectLastCounts",
                .args = {"--aspect=square", "--aspect=4:3"},
                .card = kDefaultCard},
        RunCase{.name = "FullscreenIsAWindowToo",
                .args = {"--fullscreen"},
                .card = kDefaultCard,
                .window = true,
                .fullscreen = true},
        RunCase{.name = "WindowBesideTheOthers",
                .args = {"--audio=none", "--window", "--card=none"},
                .card = std::nullopt,
                .audio = Kind::kNone,
                .window = true},
        // A switch takes yes or no (or true/false, on/off), joined to it; the last one counts.
        RunCase{
            .name = "WindowYes", .args = {"--window=yes"}, .card = kDefaultCard, .window = true},
        RunCase{.name = "WindowNo", .args = {"--window=no"}, .card = kDefaultCard},
        RunCase{.name = "WindowOnThenOff",
                .args = {"--window=on", "--window=off"},
                .card = kDefaultCard},
        RunCase{.name = "WindowFalseThenTrue",
                .args = {"--window=false", "--window=true"},
                .card = kDefaultCard,
                .window = true},
        RunCase{.name = "FullscreenNo", .args = {"--fullscreen=no"}, .card = kDefaultCard},
        // Not in a window is not full screen either; full screen is a window, whatever came
        // before.
        RunCase{.name = "WindowNoUndoesFullscreen",
                .args = {"--fullscreen", "--window=no"},
                .card = kDefaultCard},
        RunCase{.name = "FullscreenAfterWindowNo",
                .args = {"--window=no", "--fullscreen"},
                .card = kDefaultCard,
                .window = true,
                .fullscreen = true},
        RunCase{.name = "FullscreenNoLeavesTheWindow",
                .args = {"--window", "--fullscreen", "--fullscreen=no"},
                .card = kDefaultCard,
                .window = true},
        RunCase{.name = "FullscreenNoAfterFullscreenAlone",
                .args = {"--fullscreen", "--fullscreen=off"},
                .card = kDefaultCard},
        RunCase{.name = "SwitchAbbreviatedWithItsValue",
                .args = {"--full=yes"},
                .card = kDefaultCard,
                .window = true,
                .fullscreen = true},
        RunCase{.name = "TextOfTheTranscript",
                .args = {"--text"},
                .card = kDefaultCard,
                .text_out = "PRINTCOL.TXT"},
        RunCase{.name = "TextOfAFile",
                .args = {"--text=notes/OLD.001"},
                .card = kDefaultCard,
                .text_out = "notes/OLD.001"},
        RunCase{.name = "TextTwiceTheLastCounts",
                .args = {"--text=a.txt", "--te"},
                .card = kDefaultCard,
                .text_out = "PRINTCOL.TXT"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A command line that ends the program with something to print, such as the help or the version.
// The table checks one pattern a case, so the same -h comes back many times, each time for another
// part of the help.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  const char* pattern;  // somewhere in the text for standard output
};

// Each case type needs its own overload, as gtest picks it by the type of the parameter.
void PrintTo(const ExitCase& c, std::ostream* out) {
  *out << c.name;
}

class OptionsExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(OptionsExitTest, GivesTheTextToPrint) {
  const ExitCase& c = GetParam();
  Options options;
  const ParseResult result = Parse(c.args, &options);
  // A refused line also comes with text, so the outcome is checked before the text is compared.
  ASSERT_EQ(result.outcome, Outcome::kExit) << result.text;
  // The pattern may match anywhere in the text; those that must sit at the start say so with ^.
  EXPECT_THAT(result.text, ContainsRegex(c.pattern));
  // The text has to bring its own last newline, for the help and the version alike.
  EXPECT_EQ(result.text.back(), '\n');
}

// Anchored at both ends, so the version line has to be the whole text. The numbers are left open:
// a new version passes, but a fourth part or a suffix does not.
constexpr const char* kVersionLine = "^scribomata [0-9]+\\.[0-9]+\\.[0-9]+\n$";

// The patterns are regular expressions, hence the escaped plus sign and bracket. Several contain a
// newline and so pin where the help breaks its lines: rewrapping those sentences means changing
// the cases as well. -Vh gives the version alone, because the first command met ends the reading
// and the h after it adds nothing.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsExitTest,
    ::testing::Values(
        ExitCase{"HelpLong", {"--help"}, "^Usage: scribomata "},
        ExitCase{"HelpShort", {"-h"}, "^Usage: scribomata "},
        ExitCase{"HelpNamesBothForms", {"-h"}, "-h, --help"},
        ExitCase{"HelpNamesTheSeparateValue", {"-h"}, "--card 220,1"},
        ExitCase{"HelpNamesTheVolume", {"-h"}, "--volume=N .*0 to 100"},
        ExitCase{"HelpNamesTheVolumesScale", {"-h"}, "linear share"},
        ExitCase{"HelpNamesTheClipDirectory", {"-h"}, "--clips=DIR"},
        ExitCase{"HelpNamesTheSwitchesValue", {"-h"}, "--window=no: in the terminal"},
        ExitCase{"HelpNamesTheShapes", {"-h"}, "--aspect=4:3 .*VGA monitor.*\n  --aspect=square"},
        ExitCase{"HelpNamesAltEnter", {"-h"}, "In the window Alt\\+Enter toggles full screen"},
        ExitCase{"HelpNamesTheTextOut", {"-h"}, "--text\\[=FILE\\] .*write the transcript"},
        ExitCase{"HelpNamesTheSettingsFiles",
                 {"-h"},
                 "/etc/scribomata.conf, then ~/.config/scribomata/scribomata.conf"},
        ExitCase{"HelpNamesTheOwnClipFolder",
                 {"-h"},
                 "101.wav and 102.wav found in\n~/.local/share/scribomata/clips/"},
        ExitCase{"HelpSaysWhatAClipIs",
                 {"-h"},
                 "8-bit unsigned mono WAV at 22,050 Hz with a 44-byte\n"
                 "header, at most 32,767 bytes from byte 43 on"},
        ExitCase{"VersionLong", {"--version"}, kVersionLine},
        ExitCase{"VersionShort", {"-V"}, kVersionLine},
        ExitCase{"ShortOptionsTogether", {"-Vh"}, kVersionLine},
        // Read in order: the help comes before the option it would refuse.
        ExitCase{"HelpBeforeABadOption", {"-h", "--card=0x220,1"}, "^Usage: "}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// A command line the parser must refuse, with the exact complaint. The complaint is compared as
// plain text and not as a pattern, so brackets and dots in it need no escaping.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  const char* complaint;  // the first line, after "scribomata: "
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class OptionsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OptionsRefusalTest, SaysWhatIsWrongAndShowsTheUsage) {
  const RefusalCase& c = GetParam();
  // What a refused line leaves in here is not looked at; the outcome and the text are what count.
  Options options;
  const ParseResult result = Parse(c.args, &options);
  ASSERT_EQ(result.outcome, Outcome::kUsageError) << result.text;
  // The newline belongs to the comparison, so a complaint that goes on after the expected words
  // fails.
  const std::string first_line = "scribomata: " + std::string(c.complaint) + "\n";
  // This has to stop the test on a mismatch: substr below throws when the text is shorter than the
  // first line.
  ASSERT_THAT(result.text, StartsWith(first_line));
  // The usage follows directly, with no blank line between it and the complaint.
  EXPECT_THAT(result.text.substr(first_line.size()), StartsWith("Usage: scribomata "));
}

// The parts of --card are judged from left to right: 0x220,+1 is wrong twice, and the base is
// named. The value splits at its first comma, so 220,1,5 has the channel '1,5'. The base
// 10000000000000000220 has twenty hex digits; cut to 64 bits it would be 0x220 and pass, so the
// parser must notice the overflow. -xh is refused for its x before the h can bring up the help.
// The clip cases rely on /etc/passwd being a file and /dev/null a device, as on Linux.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsRefusalTest,
    ::testing::Values(
        RefusalCase{"UnknownLong", {"--frobnicate"}, "unknown option '--frobnicate'"},
        RefusalCase{"UnknownLongWithValue", {"--colour=12"}, "unknown option '--colour=12'"},
        RefusalCase{"UnknownShort", {"-x"}, "unknown option '-x'"},
        // An abbreviation that fits two options names them both.
        RefusalCase{"AmbiguousWithValue",
                    {"--c=1"},
                    "ambiguous option '--c=1' (it could be --card or --clips)"},
        RefusalCase{"AmbiguousAlone",
                    {"--v"},
                    "ambiguous option '--v' (it could be --volume or --version)"},
        RefusalCase{"AmbiguousBeforeItsValue",
                    {"--c", "none"},
                    "ambiguous option '--c' (it could be --card or --clips)"},
        RefusalCase{"AmbiguousAfterGoodOnes",
                    {"--audio=none", "--c", "220,1"},
                    "ambiguous option '--c' (it could be --card or --clips)"},
        // No name at all fits every option, and is no option.
        RefusalCase{"NoName", {"--=1"}, "unknown option '--=1'"},
        RefusalCase{"AbbreviatedWithoutValue", {"--vol"}, "--volume needs a value"},
        RefusalCase{"AbbreviatedWithValueItDoesNotTake", {"--vers=2"}, "--version takes no value"},
        RefusalCase{"UnknownShortBesideKnownOne", {"-xh"}, "unknown option '-x'"},
        RefusalCase{"UnknownAfterGoodOnes",
                    {"--card", "none", "--audio=none", "-q"},
                    "unknown option '-q'"},
        RefusalCase{"PlainArgument",
                    {"novel.txt"},
                    "unexpected argument 'novel.txt' (the program takes options only)"},
        RefusalCase{"PlainArgumentAmongOptions",
                    {"--card=none", "novel.txt", "--audio=none"},
                    "unexpected argument 'novel.txt' (the program takes options only)"},
        RefusalCase{"OptionAfterDoubleDash",
                    {"--", "--help"},
                    "unexpected argument '--help' (the program takes options only)"},
        RefusalCase{"LoneDash", {"-"}, "unexpected argument '-' (the program takes options only)"},
        RefusalCase{"CardWithoutValue", {"--card"}, "--card needs a value"},
        RefusalCase{"AudioWithoutValue", {"--card=none", "--audio"}, "--audio needs a value"},
        RefusalCase{"HelpWithValue", {"--help=yes"}, "--help takes no value"},
        RefusalCase{"VersionWithValue", {"--version=2"}, "--version takes no value"},
        RefusalCase{"AspectUnknown", {"--aspect=16:9"}, "--aspect wants 4:3 or square, not '16:9'"},
        RefusalCase{"AspectWithoutValue", {"--aspect"}, "--aspect needs a value"},
        RefusalCase{"AbbreviationOfAudioOrAspect",
                    {"--a=none"},
                    "ambiguous option '--a=none' (it could be --audio or --aspect)"},
        RefusalCase{"WindowWithANumber",
                    {"--window=1"},
                    "--window wants yes or no (or true, false, on, off), not '1'"},
        RefusalCase{"AbbreviatedSwitchWithAWrongValue",
                    {"--win=maybe"},
                    "--window wants yes or no (or true, false, on, off), not 'maybe'"},
        RefusalCase{"FullscreenEmpty",
                    {"--fullscreen="},
                    "--fullscreen wants yes or no (or true, false, on, off), not ''"},
        RefusalCase{"SwitchWordsInLowerCaseOnly",
                    {"--fullscreen=Yes"},
                    "--fullscreen wants yes or no (or true, false, on, off), not 'Yes'"},
        // A switch's value is joined to it: the next argument stays an argument.
        RefusalCase{"SwitchValueApart",
                    {"--window", "no"},
                    "unexpected argument 'no' (the program takes options only)"},
        RefusalCase{
            "TextWithAnotherOption", {"--text", "--audio=none"}, "--text takes no other option"},
        RefusalCase{"TextAfterAnotherOption",
                    {"--card=none", "--text=notes.txt"},
                    "--text takes no other option"},
        RefusalCase{
            "TextWithASwitchOff", {"--window=no", "--text"}, "--text takes no other option"},
        RefusalCase{"TextEmpty", {"--text="}, "--text wants a file name, not ''"},
        RefusalCase{"TextWithItsFileApart",
                    {"--text", "notes.txt"},
                    "unexpected argument 'notes.txt' (--text takes its file joined to it: "
                    "--text=FILE)"},
        RefusalCase{"CardEmpty", {"--card="}, "--card wants BASE,DMA or none, not ''"},
        RefusalCase{
            "CardWithoutChannel", {"--card=220"}, "--card wants BASE,DMA or none, not '220'"},
        RefusalCase{
            "CardNoneInCapitals", {"--card=NONE"}, "--card wants BASE,DMA or none, not 'NONE'"},
        RefusalCase{"CardBaseEmpty",
                    {"--card=,1"},
                    "the base port in --card must be hex digits only (like 220), not ''"},
        RefusalCase{"CardBaseHexPrefix",
                    {"--card=0x220,1"},
                    "the base port in --card must be hex digits only (like 220), not '0x220'"},
        RefusalCase{"CardPrefixAndSign",
                    {"--card=0x220,+1"},
                    "the base port in --card must be hex digits only (like 220), not '0x220'"},
        RefusalCase{"CardBaseSigned",
                    {"--card=+220,1"},
                    "the base port in --card must be hex digits only (like 220), not '+220'"},
        RefusalCase{"CardBaseNegative",
                    {"--card=-220,1"},
                    "the base port in --card must be hex digits only (like 220), not '-220'"},
        RefusalCase{"CardBaseNotHex",
                    {"--card=xyz,1"},
                    "the base port in --card must be hex digits only (like 220), not 'xyz'"},
        RefusalCase{"CardBlanks",
                    {"--card= 220, 1"},
                    "the base port in --card must be hex digits only (like 220), not ' 220'"},
        RefusalCase{"CardBlankBeforeComma",
                    {"--card=220 ,1"},
                    "the base port in --card must be hex digits only (like 220), not '220 '"},
        RefusalCase{"CardBaseAboveLimit",
                    {"--card=FFF1,1"},
                    "the base port in --card must be at most FFF0, not 'FFF1'"},
        RefusalCase{"CardBaseBeyondAnyInteger",
                    {"--card=10000000000000000220,1"},
                    "the base port in --card must be at most FFF0, not '10000000000000000220'"},
        RefusalCase{"CardChannelEmpty",
                    {"--card=220,"},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not ''"},
        RefusalCase{"CardChannelSigned",
                    {"--card=220,+1"},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not '+1'"},
        RefusalCase{"CardChannelBlankBefore",
                    {"--card=220, 1"},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not ' 1'"},
        RefusalCase{"CardChannelBlankAfter",
                    {"--card", "220,1 "},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not '1 '"},
        RefusalCase{"CardChannelBeyondSeven",
                    {"--card=220,8"},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not '8'"},
        RefusalCase{"CardChannelHex",
                    {"--card=220,a"},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not 'a'"},
        RefusalCase{"CardTwoCommas",
                    {"--card=220,1,5"},
                    "the DMA channel in --card must be 0 to 7 in decimal digits, not '1,5'"},
        RefusalCase{"AudioUnknown",
                    {"--audio=loud"},
                    "--audio wants auto, none, wav:FILE, device:NAME or list, not 'loud'"},
        // The next argument is the value as it stands, even when it looks like an option.
        RefusalCase{"AudioTakesTheNextArgument",
                    {"--audio", "--card=none"},
                    "--audio wants auto, none, wav:FILE, device:NAME or list, not '--card=none'"},
        RefusalCase{"AudioWavWithoutFile",
                    {"--audio", "wav:"},
                    "--audio wants auto, none, wav:FILE, device:NAME or list, not 'wav:'"},
        RefusalCase{"VolumeWithoutValue", {"--volume"}, "--volume needs a value"},
        RefusalCase{
            "VolumeEmpty", {"--volume="}, "--volume must be 0 to 100 in decimal digits, not ''"},
        RefusalCase{"VolumeAboveLimit",
                    {"--volume=101"},
                    "--volume must be 0 to 100 in decimal digits, not '101'"},
        RefusalCase{"VolumeBeyondAnyInteger",
                    {"--volume=100000000000000000000"},
                    "--volume must be 0 to 100 in decimal digits, not '100000000000000000000'"},
        RefusalCase{"VolumeNegative",
                    {"--volume", "-5"},
                    "--volume must be 0 to 100 in decimal digits, not '-5'"},
        RefusalCase{"VolumeSigned",
                    {"--volume=+5"},
                    "--volume must be 0 to 100 in decimal digits, not '+5'"},
        RefusalCase{"VolumeFraction",
                    {"--volume=50.5"},
                    "--volume must be 0 to 100 in decimal digits, not '50.5'"},
        RefusalCase{"VolumePercentSign",
                    {"--volume=50%"},
                    "--volume must be 0 to 100 in decimal digits, not '50%'"},
        RefusalCase{"VolumeBlank",
                    {"--volume= 50"},
                    "--volume must be 0 to 100 in decimal digits, not ' 50'"},
        RefusalCase{"VolumeHex",
                    {"--volume=0x32"},
                    "--volume must be 0 to 100 in decimal digits, not '0x32'"},
        RefusalCase{"ClipsWithoutValue", {"--clips"}, "--clips needs a value"},
        RefusalCase{"ClipsEmpty", {"--clips="}, "--clips wants a directory, not ''"},
        RefusalCase{"ClipsMissing",
                    {"--clips=/scribomata-no-such-directory"},
                    "--clips: there is no directory '/scribomata-no-such-directory'"},
        RefusalCase{"ClipsBelowAMissingDirectory",
                    {"--clips", "/scribomata-no-such-directory/clips"},
                    "--clips: there is no directory '/scribomata-no-such-directory/clips'"},
        RefusalCase{"ClipsBelowAFile",
                    {"--clips=/etc/passwd/clips"},
                    "--clips: there is no directory '/etc/passwd/clips'"},
        RefusalCase{
            "ClipsIsAFile", {"--clips=/etc/passwd"}, "--clips: '/etc/passwd' is not a directory"},
        RefusalCase{
            "ClipsIsADevice", {"--clips=/dev/null"}, "--clips: '/dev/null' is not a directory"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// An output named on the command line must be there as the program starts: a name SDL
// does not list is refused like a bad option, with what it does list, but not the usage.
TEST(OptionsAudioDeviceTest, NameThatIsNotThereIsRefused) {
  Options options;
  // The blanks are part of the name: the whole argument after "device:" is one string, just as a
  // shell would pass it when quoted.
  const ParseResult result = Parse({"--audio=device:Nowhere At All"}, &options);
  ASSERT_EQ(result.outcome, Outcome::kUsageError);
  // Only the start and the end of the message are compared, since what stands in the brackets
  // depends on the machine that runs the test.
  EXPECT_TRUE(result.text.starts_with(
      "scribomata: --audio: there is no audio output named 'Nowhere At All' ("))
      << result.text;
  // This sets it apart from the refusals in the table above, which share the same outcome but do
  // show the usage.
  EXPECT_EQ(result.text.find("Usage:"), std::string::npos) << result.text;
  EXPECT_TRUE(result.text.ends_with(")\n")) << result.text;
}

// --audio=list is a command: it ends the program with what SDL lists, one name a line,
// whatever else the command line holds after it.
TEST(OptionsAudioDeviceTest, ListIsACommand) {
  Options options;
  // The --card=none behind it is a good option in itself, so it is the list that has to decide the
  // outcome.
  const ParseResult result = Parse({"--audio=list", "--card=none"}, &options);
  ASSERT_EQ(result.outcome, Outcome::kExit);
  // A machine without audio outputs has nothing to list, so an empty text is accepted; otherwise
  // the last name has to end its line.
  EXPECT_TRUE(result.text.empty() || result.text.ends_with("\n")) << result.text;
  // Two newlines in a row would mean an empty name or a line ended twice.
  EXPECT_EQ(result.text.find("\n\n"), std::string::npos) << result.text;
}

// The parser's place in argv lives in getopt's globals; a second call must not start where
// the first one stopped.
TEST(OptionsParseTest, EachCallReadsItsOwnCommandLine) {
  Options first;
  // Five entries in argv, the last of them refused, leave getopt's position well beyond the two
  // entries of the next call. Kept there, it would find nothing to read, and the second call would
  // report the default 0x220 instead of 0x300.
  ASSERT_EQ(Parse({"--audio=none", "--card", "240,3", "extra"}, &first).outcome,
            Outcome::kUsageError);
  // A second object, so that what the first call set cannot be mistaken for a result of this one.
  Options second;
  const ParseResult result = Parse({"--card=300,2"}, &second);
  ASSERT_EQ(result.outcome, Outcome::kRun) << result.text;
  // Checked first because the next line dereferences the card.
  ASSERT_TRUE(second.card.has_value());
  EXPECT_EQ(second.card->base_port, 0x300);
  // The first line asked for no audio; getting the default here shows that nothing of it was
  // carried over.
  EXPECT_EQ(second.audio.kind, Kind::kAuto);
}

}  // namespace
