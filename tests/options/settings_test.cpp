// The settings files under the command line: what the system's and the user's file set, which
// one wins, and the complaint, naming the file and the line, for a line that cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "options.h"
#include "support/headless_host.h"

namespace {

using command_line::Options;
using command_line::ParseResult;
using command_line::Places;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::TempDirectory;
using Outcome = command_line::ParseResult::Outcome;
using Kind = host::AudioChoice::Kind;

// What the two files hold (nullopt: no such file) and the command line.
struct Sources {
  std::optional<std::string> system;
  std::optional<std::string> user;
  // Without the program's name, which Parse puts in front.
  std::vector<std::string> args = {};
};

// Holds what the parameterized and the plain tests share. It does not derive from ::testing::Test
// itself, because TestWithParam already does, and a second Test base would make the derived
// fixtures ambiguous.
class SettingsFixture {
 protected:
  // These two paths must name the same files that Parse writes, since the tests also build the
  // expected complaints from them.
  std::string SystemPath() const { return (dir_.path() / "etc" / "scribomata.conf").string(); }
  std::string UserPath() const { return (dir_.path() / "config" / "scribomata.conf").string(); }

  // Writes the files a test asks for, builds an argv as main would get it, and runs the real
  // parser on both. A nullopt only skips the writing: a file, folder or link already at that path
  // stays, whether the test put it there beforehand or an earlier call in the same test wrote it.
  ParseResult Parse(const Sources& sources, Options* options) const {
    // Does nothing when the folder exists, so Parse can be called repeatedly and after a test has
    // made the folders itself.
    std::filesystem::create_directories(dir_.path() / "etc");
    std::filesystem::create_directories(dir_.path() / "config");
    if (sources.system)
      dir_.WriteFile("etc/scribomata.conf", *sources.system);
    if (sources.user)
      dir_.WriteFile("config/scribomata.conf", *sources.user);
    // A copy, because the sources are const while argv needs pointers to writable characters.
    std::vector<std::string> args = sources.args;
    args.insert(args.begin(), "scribomata");
    std::vector<char*> argv;
    // Room for each argument and the closing null pointer.
    argv.reserve(args.size() + 1);
    // The pointers are taken only after the program's name is inserted: the insertion moves the
    // strings, which would leave earlier pointers dangling. From here on args must not change
    // until the parser returns.
    for (std::string& arg : args)
      argv.push_back(arg.data());
    // As in main, argv ends with a null pointer that the count does not include, so args.size() is
    // passed below.
    argv.push_back(nullptr);
    const Places places{SystemPath(), UserPath(), "/clips/of/mine"};
    return command_line::ParseOptions(static_cast<int>(args.size()), argv.data(), places, options);
  }

  // GoogleTest builds a new fixture object for each test, so the files of one test are not seen by
  // the next.
  TempDirectory dir_;
};

// The defaults are the options expected when nothing sets them, so a case names only what its
// sources change. The designated initializers in the table must follow the order of these fields.
struct PrecedenceCase {
  const char* name;
  Sources sources;
  // Whether options.card should hold a value: "card = none" empties it, while "--card 220,1" fills
  // it again.
  bool card = true;
  Kind audio = Kind::kAuto;
  int volume = 100;
  std::string clip_dir = {};
  bool window = false;
  bool fullscreen = false;
};

void PrintTo(const PrecedenceCase& c, std::ostream* out) {
  *out << c.name;
}

class SettingsPrecedenceTest : public SettingsFixture,
                               public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(SettingsPrecedenceTest, TheCommandLineWinsThenTheUsersFile) {
  const PrecedenceCase& c = GetParam();
  Options options;
  const ParseResult result = Parse(c.sources, &options);
  // Prints the parser's text on failure, which tells which line or option was refused.
  ASSERT_EQ(result.outcome, Outcome::kRun) << result.text;
  EXPECT_EQ(options.card.has_value(), c.card);
  EXPECT_EQ(options.audio.kind, c.audio);
  EXPECT_EQ(options.audio.volume_percent, c.volume);
  EXPECT_EQ(options.clip_dir, c.clip_dir);
  EXPECT_EQ(options.window, c.window);
  EXPECT_EQ(options.fullscreen, c.fullscreen);
  // Comes straight from the Places that Parse hands over; no case's files or arguments change it.
  EXPECT_EQ(options.own_clip_dir, "/clips/of/mine");
  // No case here passes --text, so there must be no output name.
  EXPECT_EQ(options.text_out, std::nullopt);
}

// Sources are merged setting by setting, not file by file: in UserFileOverTheSystemsFile the
// user's volume 60 replaces 30, but the system's "card = none" still holds. The two switches are
// tied together. Turning fullscreen on also turns window on, even over "window = no" in a file,
// and turning window off turns fullscreen off too. Turning fullscreen off leaves a window that was
// asked for: "window = yes", "fullscreen = yes" and --fullscreen=no end as a plain window, while
// without the window line there is none.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsPrecedenceTest,
    ::testing::Values(
        PrecedenceCase{.name = "NoFiles", .sources = {std::nullopt, std::nullopt}},
        PrecedenceCase{.name = "EmptyFiles", .sources = {"", ""}},
        PrecedenceCase{.name = "SystemFileAlone",
                       .sources = {"volume = 30\ncard = none\n", std::nullopt},
                       .card = false,
                       .volume = 30},
        PrecedenceCase{.name = "UserFileAlone",
                       .sources = {std::nullopt, "audio = none"},
                       .audio = Kind::kNone},
        PrecedenceCase{.name = "UserFileOverTheSystemsFile",
                       .sources = {"volume = 30\ncard = none\n", "volume = 60\n"},
                       .card = false,
                       .volume = 60},
        PrecedenceCase{.name = "CommandLineOverBoth",
                       .sources = {"volume = 30\n", "volume = 60\naudio = none\n", {"--volume=90"}},
                       .audio = Kind::kNone,
                       .volume = 90},
        PrecedenceCase{.name = "CommandLineValueApart",
                       .sources = {std::nullopt, "card = none", {"--card", "220,1"}}},
        PrecedenceCase{.name = "LaterLineWins",
                       .sources = {std::nullopt, "volume = 10\nvolume = 20\n"},
                       .volume = 20},
        PrecedenceCase{.name = "CommentsBlanksAndCrLf",
                       .sources = {std::nullopt, "# mine\r\n\r\n  volume=40  \r\n"},
                       .volume = 40},
        PrecedenceCase{
            .name = "ClipsFromAFile", .sources = {std::nullopt, "clips = /"}, .clip_dir = "/"},
        PrecedenceCase{.name = "CommandLineClipsOverTheFiles",
                       .sources = {"clips = /", "clips = /etc", {"--clips=."}},
                       .clip_dir = "."},
        PrecedenceCase{
            .name = "WindowFromAFile", .sources = {std::nullopt, "window = yes"}, .window = true},
        PrecedenceCase{.name = "SwitchWordsInAFile",
                       .sources = {"window = on\nfullscreen = true\n", "fullscreen = off"},
                       .window = true},
        PrecedenceCase{.name = "WindowNoUndoesTheFile",
                       .sources = {std::nullopt, "window = yes", {"--window=no"}}},
        PrecedenceCase{.name = "WindowNoUndoesFullscreenInAFile",
                       .sources = {"fullscreen = yes", std::nullopt, {"--window=no"}}},
        PrecedenceCase{.name = "FullscreenNoUndoesTheFile",
                       .sources = {std::nullopt, "fullscreen = yes", {"--fullscreen=no"}}},
        PrecedenceCase{
            .name = "FullscreenNoLeavesTheFilesWindow",
            .sources = {std::nullopt, "window = yes\nfullscreen = yes\n", {"--fullscreen=no"}},
            .window = true},
        PrecedenceCase{.name = "UserFileUndoesTheSystemsWindow",
                       .sources = {"window = yes\nfullscreen = yes\n", "window = false"}},
        PrecedenceCase{.name = "CommandLineSwitchOverAFilesNo",
                       .sources = {std::nullopt, "window = no", {"--fullscreen"}},
                       .window = true,
                       .fullscreen = true}),
    [](const ::testing::TestParamInfo<PrecedenceCase>& info) { return info.param.name; });

// One settings line that must be refused, with the file and line that the complaint has to name.
struct RefusalCase {
  const char* name;
  Sources sources;
  bool in_system_file;  // else the user's
  int line;
  // The message without its "scribomata: path:line: " start and its line end. For an unknown
  // setting it is only the beginning of the message.
  std::string complaint;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

// Used both to build expected complaints and to choose the comparison in the test, so the two
// cannot drift apart.
constexpr const char* kUnknown = "unknown setting ";

class SettingsRefusalTest : public SettingsFixture, public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SettingsRefusalTest, NamesTheFileTheLineAndWhatIsWrong) {
  const RefusalCase& c = GetParam();
  Options options;
  const ParseResult result = Parse(c.sources, &options);
  ASSERT_EQ(result.outcome, Outcome::kUsageError) << result.text;
  const std::string path = c.in_system_file ? SystemPath() : UserPath();
  const std::string told = "scribomata: " + path + ":" + std::to_string(c.line) + ": ";
  if (c.complaint.starts_with(kUnknown)) {
    // The settings it lists: UnknownNameListsTheSettings.
    EXPECT_THAT(result.text, StartsWith(told + c.complaint + " (the settings are "));
  } else {
    // Compares the whole text, so anything added, such as the usage that follows a command line
    // mistake, would fail the test.
    EXPECT_EQ(result.text, told + c.complaint + "\n");
  }
}

// Ends with the opening quote: a case adds the refused value and the closing quote. For
// "fullscreen = 1" that is "1'", and for an empty value just "'", which reads as not ''.
constexpr const char* kWantsASwitch = " wants yes or no (or true, false, on, off), not '";

// A bad value is told under the option's name with its dashes, even when it comes from a file,
// whereas an unknown name is quoted as it was written. Commands are known names refused as
// settings, and the complaint repeats name and value, so an empty value leaves 'version = ' with
// its blank. For audio only the value list is a command; other cases use audio as an ordinary
// setting.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRefusalTest,
    ::testing::Values(
        RefusalCase{"BadValue",
                    {std::nullopt, "# mine\n\nvolume = loud\n"},
                    false,
                    3,
                    "--volume must be 0 to 100 in decimal digits, not 'loud'"},
        RefusalCase{"BadValueInTheSystemsFile",
                    {"card = 220", "card = none"},
                    true,
                    1,
                    "--card wants BASE,DMA or none, not '220'"},
        // The file is refused as a whole, whatever the command line sets.
        RefusalCase{"BadValueTheCommandLineWouldReplace",
                    {std::nullopt, "volume = loud", {"--volume=5"}},
                    false,
                    1,
                    "--volume must be 0 to 100 in decimal digits, not 'loud'"},
        RefusalCase{"AnInlineCommentIsPartOfTheValue",
                    {std::nullopt, "volume = 50 # quiet"},
                    false,
                    1,
                    "--volume must be 0 to 100 in decimal digits, not '50 # quiet'"},
        RefusalCase{"SwitchWithoutAValue",
                    {std::nullopt, "window ="},
                    false,
                    1,
                    "--window" + std::string(kWantsASwitch) + "'"},
        RefusalCase{"SwitchWithAWrongWord",
                    {std::nullopt, "volume = 5\nfullscreen = 1"},
                    false,
                    2,
                    "--fullscreen" + std::string(kWantsASwitch) + "1'"},
        RefusalCase{"SwitchAlone",
                    {std::nullopt, "window"},
                    false,
                    1,
                    "'window' is not a setting (a setting is a line name = value)"},
        RefusalCase{"ClipsMissing",
                    {std::nullopt, "clips = /scribomata-no-such-directory"},
                    false,
                    1,
                    "--clips: there is no directory '/scribomata-no-such-directory'"},
        RefusalCase{"AudioListIsACommand",
                    {std::nullopt, "audio = list"},
                    false,
                    1,
                    "'audio = list' is a command, not a setting (it belongs on the command line)"},
        RefusalCase{"HelpIsACommand",
                    {"help = yes", std::nullopt},
                    true,
                    1,
                    "'help = yes' is a command, not a setting (it belongs on the command line)"},
        RefusalCase{"VersionIsACommand",
                    {std::nullopt, "version = "},
                    false,
                    1,
                    "'version = ' is a command, not a setting (it belongs on the command line)"},
        RefusalCase{"TextIsACommand",
                    {std::nullopt, "text = notes.txt"},
                    false,
                    1,
                    "'text = notes.txt' is a command, not a setting (it belongs on the command "
                    "line)"},
        // The settings are the options' whole names, as written on the command line.
        RefusalCase{"AbbreviatedName",
                    {std::nullopt, "vol = 5"},
                    false,
                    1,
                    kUnknown + std::string("'vol'")},
        RefusalCase{"NameInCapitals",
                    {std::nullopt, "Volume = 5"},
                    false,
                    1,
                    kUnknown + std::string("'Volume'")},
        RefusalCase{"NameAsAnOption",
                    {std::nullopt, "--volume = 5"},
                    false,
                    1,
                    kUnknown + std::string("'--volume'")},
        // The system's file is read first: its bad line is the one told.
        RefusalCase{"BothFilesBad",
                    {"colour = 1", "volume = x"},
                    true,
                    1,
                    kUnknown + std::string("'colour'")},
        // Lines are told in order, whether the name or the value is what is wrong.
        RefusalCase{"BadValueBeforeABadLine",
                    {std::nullopt, "volume = 5\ncard = x\nnothing\n"},
                    false,
                    2,
                    "--card wants BASE,DMA or none, not 'x'"},
        RefusalCase{"BadLineBeforeABadValue",
                    {std::nullopt, "volume = 5\nnothing\ncard = x\n"},
                    false,
                    2,
                    "'nothing' is not a setting (a setting is a line name = value)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// For the tests that need their own steps rather than a row in a table.
class SettingsTest : public SettingsFixture, public ::testing::Test {};

// Every long option is a setting, but the commands.
TEST_F(SettingsTest, UnknownNameListsTheSettings) {
  Options options;
  const ParseResult result = Parse({std::nullopt, "colour = 12"}, &options);
  const std::string start =
      "scribomata: " + UserPath() + ":1: unknown setting 'colour' (the settings are ";
  // Must stop the test on a mismatch, because substr below throws if the text is shorter than the
  // expected start.
  ASSERT_THAT(result.text, StartsWith(start));
  std::string list = result.text.substr(start.size());
  // Guarantees the two characters that the next step cuts off; on a shorter text the subtraction
  // would wrap around.
  ASSERT_TRUE(list.ends_with(")\n")) << list;
  // Drops the closing ")\n" and frames the list, so that each name, the first and last included,
  // stands between ", " and ",". A list "card, audio)\n" becomes ", card, audio,". Searching with
  // both separators keeps a name from matching inside a longer one.
  list = ", " + list.substr(0, list.size() - 2) + ",";
  for (const char* name : {"card", "audio", "volume", "clips", "window", "fullscreen"})
    EXPECT_THAT(list, HasSubstr(std::string(", ") + name + ",")) << name;
  for (const char* command : {"help", "version", "text"})
    EXPECT_THAT(list, Not(HasSubstr(std::string(", ") + command + ","))) << command;
}

// Asked for help, the user gets it, whatever the files hold.
TEST_F(SettingsTest, HelpAndVersionWhateverTheFilesHold) {
  // Both files hold a line that would be refused on its own, so kExit shows that the request for
  // help or the version goes first.
  for (const char* asked : {"--help", "-h", "--version", "-V"}) {
    Options options;
    const ParseResult result = Parse({"colour = 12", "window = maybe", {asked}}, &options);
    EXPECT_EQ(result.outcome, Outcome::kExit) << asked << ": " << result.text;
  }
}

// A mistake on the command line is told with the usage, before the files are read.
TEST_F(SettingsTest, CommandLineMistakeComesFirst) {
  Options options;
  // The system's file has an unknown setting, yet the expected text names the option with no path
  // or line before it.
  const ParseResult result = Parse({"colour = 12", std::nullopt, {"--volume=x"}}, &options);
  ASSERT_EQ(result.outcome, Outcome::kUsageError);
  EXPECT_THAT(result.text, StartsWith("scribomata: --volume must be 0 to 100"));
  EXPECT_THAT(result.text, HasSubstr("Usage: scribomata"));
}

// The settings are no options beside --text; a bad line is refused all the same.
TEST_F(SettingsTest, TextOutReadsTheFilesButTakesNoneOfTheirOptions) {
  Options options;
  const ParseResult run =
      Parse({"card = none", "window = yes\naudio = none\n", {"--text"}}, &options);
  ASSERT_EQ(run.outcome, Outcome::kRun) << run.text;
  // The name used when --text is given without one.
  EXPECT_EQ(options.text_out, "PRINTCOL.TXT");

  // Fresh options, so nothing from the first run carries over.
  Options refused;
  const ParseResult bad = Parse({std::nullopt, "window = maybe", {"--text"}}, &refused);
  ASSERT_EQ(bad.outcome, Outcome::kUsageError);
  EXPECT_THAT(bad.text, StartsWith("scribomata: " + UserPath() + ":1: --window wants yes or no"));
}

// A settings file that is there but cannot be read is refused as a whole, naming it.
TEST_F(SettingsTest, FileThatCannotBeReadIsRefused) {
  // Puts a directory where the file should be. Parse gets nullopt for both files and so leaves it
  // there.
  std::filesystem::create_directories(dir_.path() / "config" / "scribomata.conf");
  Options options;
  const ParseResult result = Parse({std::nullopt, std::nullopt}, &options);
  ASSERT_EQ(result.outcome, Outcome::kUsageError);
  // There is no line number after the path, since the fault lies with the file and not with one of
  // its lines.
  EXPECT_EQ(result.text,
            "scribomata: " + UserPath() + ": the settings cannot be read: it is a directory\n");
}

// A file that is no plain file (a device, a FIFO) is never read: it could be endless.
TEST_F(SettingsTest, DeviceIsRefusedUnread) {
  // The link needs its parent folder, which Parse would only make later.
  std::filesystem::create_directories(dir_.path() / "config");
  // Reading /dev/zero never reaches an end, so a parser that tried to read it whole would not
  // return. The refusal has to come from the type of the link's target.
  std::filesystem::create_symlink("/dev/zero", dir_.path() / "config" / "scribomata.conf");
  Options options;
  const ParseResult result = Parse({std::nullopt, std::nullopt}, &options);
  ASSERT_EQ(result.outcome, Outcome::kUsageError);
  EXPECT_EQ(result.text, "scribomata: " + UserPath() +
                             ": the settings cannot be read: it is not a plain file\n");
}

// A missing file, or a directory on the way that is a file, sets nothing.
TEST_F(SettingsTest, FileThatIsNotThereSetsNothing) {
  // Looking for a file below a plain file fails with a different error than a missing folder does.
  // The two paths below cover one each.
  dir_.WriteFile("config-file", "not a directory");
  const std::vector<std::string> args = {"scribomata"};
  char* argv[] = {const_cast<char*>(args[0].c_str()), nullptr};
  // Calls the parser directly instead of through Parse, because Parse would create the folders and
  // use its own paths.
  const Places places{(dir_.path() / "none" / "scribomata.conf").string(),
                      (dir_.path() / "config-file" / "scribomata.conf").string(), ""};
  Options options;
  const ParseResult result = command_line::ParseOptions(1, argv, places, &options);
  EXPECT_EQ(result.outcome, Outcome::kRun) << result.text;
}

// What the parser makes of the files as a user whom permissions stop: nobody when the tests
// run as root. The outcome comes back as the child's status: 0 run, 2 refused.
int OutcomeAsAnotherUser(const Places& places) {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  // The child drops its rights for good, so the work is done in a separate process and the test
  // program keeps its own.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group has to go first: once the user is changed, the process may no longer change its
    // group. When the tests do not run as root, permissions already apply and nothing is dropped.
    // The status 126 is neither 0 nor 2, so a failed change cannot pass for an outcome.
    if (geteuid() == 0 && (setgid(kNoGroup) != 0 || setuid(kNobody) != 0))
      _exit(126);
    const std::vector<std::string> args = {"scribomata"};
    char* argv[] = {const_cast<char*>(args[0].c_str()), nullptr};
    Options options;
    const ParseResult result = command_line::ParseOptions(1, argv, places, &options);
    // _exit and not exit: the child must not run the test program's exit handlers or flush its
    // copy of the buffered output, nor go on to the remaining tests.
    _exit(result.outcome == Outcome::kRun ? 0 : 2);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -1 matches neither expected outcome.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder on the way that the user may not search hides whether there is a file: as none
// (a program run as another user who inherited the first one's variables). A file the user
// sees but may not read is refused.
TEST_F(SettingsTest, FolderThatCannotBeSearchedHidesNoFileButAnUnreadableFileIsRefused) {
  namespace fs = std::filesystem;
  // The other user must be able to pass through the temporary folder. If it were open to its owner
  // alone, the file in "open" would be hidden as well and count as missing, giving 0 where 2 is
  // expected.
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::create_directories(dir_.path() / "closed");
  fs::create_directories(dir_.path() / "open");
  // Both files are written before any permission is taken away, since without root nothing can be
  // created in a closed folder.
  dir_.WriteFile("closed/scribomata.conf", "window = yes\n");
  dir_.WriteFile("open/scribomata.conf", "window = yes\n");
  fs::permissions(dir_.path() / "closed", fs::perms::none);
  fs::permissions(dir_.path() / "open", fs::perms(0755));
  // The folder stays searchable, so the file can be seen, but opening it for reading fails.
  fs::permissions(dir_.path() / "open" / "scribomata.conf", fs::perms::none);

  // The system path is empty here and in the next check, and the outcome 0 also shows that an
  // empty path sets nothing and is no error.
  EXPECT_EQ(OutcomeAsAnotherUser({"", (dir_.path() / "closed" / "scribomata.conf").string(), ""}),
            0);
  EXPECT_EQ(OutcomeAsAnotherUser({"", (dir_.path() / "open" / "scribomata.conf").string(), ""}), 2);
  // Gives the owner access again, so that the folder's contents can be removed without root. The
  // checks above are EXPECT and not ASSERT, so this is reached even when one of them fails.
  fs::permissions(dir_.path() / "closed", fs::perms::owner_all);
}

}  // namespace
