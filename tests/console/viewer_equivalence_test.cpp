// The viewer against the written algorithm: on a table of transcripts and keys, every screen
// the viewer shows, with the cursor, the colours and the shared variables, is the one that
// reading the transcript from its first line at every step shows (literal_viewer), also while
// the file changes between the keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/main_state.h"
#include "console/transcript.h"
#include "console/viewer.h"
#include "literal_viewer.h"
#include "machine/machine.h"
#include "services/line_index.h"
#include "services/runtime.h"
#include "services/service_error.h"
#include "support/headless_host.h"
#include "support/start_up_state.h"

namespace {

namespace fs = std::filesystem;
using console::MainState;
using testing_support::ExtendedKey;

const std::string kUp = ExtendedKey(services::kScanUp);
const std::string kDown = ExtendedKey(services::kScanDown);
const std::string kEnter = console::kEnterKey;
const std::string kEscape = console::kEscapeKey;
constexpr char kCtrlZ = 0x1a;

// Fine enough that the small transcripts below hold many marks and pictures.
constexpr services::LineIndexSpacing kFineSpacing{3, 100, 300};

// What a step leaves: the whole screen, the cursor, the colour and the shared variables.
struct Frame {
  std::vector<std::string> rows;
  std::vector<int> attributes;
  int cursor_row = 0;
  int cursor_column = 0;
  bool wrap_pending = false;
  int attribute = 0;
  std::int32_t line_count = 0;
  std::int32_t shown_lines = 0;
  std::int32_t total_lines = 0;
  std::int16_t saved_row = 0;
  std::int16_t saved_col = 0;
  std::string colour_text;
  std::string next;  // the state the viewer returned, or the failure it raised
  int beeps = 0;
  bool typed = false;

  // Everything but the bells, which the viewer need not ring as often.
  std::string Text() const {
    std::ostringstream out;
    for (std::size_t row = 0; row < rows.size(); ++row) {
      out << "row " << row + 1 << " [" << rows[row] << "]";
      for (std::size_t column = 0; column < 80; ++column)
        out << ' ' << attributes[row * 80 + column];
      out << "\n";
    }
    out << "cursor " << cursor_row << "," << cursor_column << (wrap_pending ? " wrap" : "")
        << " attribute " << attribute << " LineCount " << line_count << " ShownLines "
        << shown_lines << " TotalLines " << total_lines << " Saved " << saved_row << ","
        << saved_col << " ColourText '" << colour_text << "' next " << next;
    return out.str();
  }
};

// A change of the file between two keys, as another copy of the program or another program
// makes it.
using Edit = std::function<void(const fs::path&)>;

struct Step {
  std::vector<std::string> keys;
  Edit edit;  // before the keys
};

struct EquivalenceCase {
  const char* name;
  std::function<std::string()> transcript;
  std::vector<Step> steps;
  services::LineIndexSpacing spacing = kFineSpacing;
};

void PrintTo(const EquivalenceCase& c, std::ostream* out) {
  *out << c.name;
}

// The page readers and viewer of one kind: the program's, or the written algorithm's.
struct Viewer {
  int (*load_last_page)(services::Runtime&);
  MainState (*run)(services::Runtime&);
};
const Viewer kProgram{console::LoadLastPage, console::RunViewer};
const Viewer kWritten{literal_viewer::LoadLastPage, literal_viewer::RunViewer};

// A whole program on the headless host, as start-up leaves it.
class Rig {
 public:
  Rig(const fs::path& clips, services::LineIndexSpacing spacing)
      : machine_(host_.clock, audio_, machine::CardConfig{}), rt_(host_, machine_) {
    testing_support::SetStartUpState(rt_, clips);
    rt_.vars.TitleText = "<< Scribomata >>";
    rt_.transcript_lines = services::LineIndex(spacing);
  }

  // The main loop's L, then each step; a frame after the load and after each step, up to
  // the step that leaves the viewer.
  std::vector<Frame> Run(const Viewer& viewer, const std::vector<Step>& steps,
                         const fs::path& transcript) {
    std::vector<Frame> frames;
    rt_.vars.TypingMode = 0;
    int beeps = host_.display_.beeps;
    std::string next = viewer.load_last_page(rt_) != 0 ? "viewer" : "colour menu";
    frames.push_back(Take(next, host_.display_.beeps - beeps));
    for (const Step& step : steps) {
      if (next != "viewer")
        break;
      if (step.edit)
        step.edit(transcript);
      beeps = host_.display_.beeps;
      next = Press(viewer, step.keys);
      frames.push_back(Take(next, host_.display_.beeps - beeps));
      frames.back().typed = step.keys.size() > 1;
    }
    return frames;
  }

 private:
  // The keys of a step, and what the main loop does with the state the viewer returns.
  std::string Press(const Viewer& viewer, const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
      host_.Script(key);
    try {
      const MainState state = viewer.run(rt_);
      if (state == MainState::kViewTranscript) {
        rt_.vars.TypingMode = 0;
        return viewer.load_last_page(rt_) != 0 ? "viewer" : "colour menu";
      }
      return state == MainState::kColourMenu ? "colour menu" : "exit";
    } catch (const testing_support::ScriptExhausted&) {
      return "viewer";
    } catch (const services::ServiceError& failure) {
      // The main loop's trap.
      rt_.files.CloseAllFiles();
      rt_.screen.PrintLine("Error: " + services::ErrorMessage(failure.number()));
      return "failure " + std::to_string(failure.number());
    }
  }

  Frame Take(const std::string& next, int beeps) const {
    Frame frame;
    const services::Screen& screen = rt_.screen;
    for (int row = 1; row <= services::Screen::kRows; ++row) {
      frame.rows.push_back(screen.RowText(row));
      for (int column = 1; column <= services::Screen::kColumns; ++column)
        frame.attributes.push_back(screen.Cell(row, column).attribute);
    }
    frame.cursor_row = screen.VisibleCursorRow();
    frame.cursor_column = screen.VisibleCursorColumn();
    frame.wrap_pending = screen.wrap_pending();
    frame.attribute = screen.attribute();
    const auto& vars = rt_.vars;
    frame.line_count = vars.LineCount;
    frame.shown_lines = vars.ShownLines;
    frame.total_lines = vars.TotalLines;
    frame.saved_row = vars.SavedRow;
    frame.saved_col = vars.SavedCol;
    frame.colour_text = vars.ColourText;
    frame.next = next;
    frame.beeps = beeps;
    return frame;
  }

  testing_support::HeadlessHost host_;
  testing_support::RecordingSink audio_;
  machine::Machine machine_;
  services::Runtime rt_;
};

class ViewerEquivalenceTest : public ::testing::TestWithParam<EquivalenceCase> {
 protected:
  fs::path Transcript() const { return dir_.path() / console::kTranscriptName; }

  std::vector<Frame> RunWith(const Viewer& viewer, const std::string& bytes) {
    dir_.WriteFile(console::kTranscriptName, bytes);
    Rig rig(dir_.path() / "clips", GetParam().spacing);
    return rig.Run(viewer, GetParam().steps, Transcript());
  }

  testing_support::TempDirectory dir_;
};

TEST_P(ViewerEquivalenceTest, EveryScreenIsTheWrittenAlgorithms) {
  fs::create_directory(dir_.path() / "clips");
  const std::string bytes = GetParam().transcript();
  const std::vector<Frame> written = RunWith(kWritten, bytes);
  const std::string written_file = dir_.ReadFile(console::kTranscriptName);
  const std::vector<Frame> program = RunWith(kProgram, bytes);

  ASSERT_EQ(program.size(), written.size());
  for (std::size_t step = 0; step < written.size(); ++step) {
    SCOPED_TRACE(step == 0 ? std::string("L") : "step " + std::to_string(step));
    ASSERT_EQ(program[step].Text(), written[step].Text());
    // A page rings once at most, and only where reading it all rings.
    EXPECT_LE(program[step].beeps, written[step].beeps);
    if (!written[step].typed) {
      EXPECT_LE(program[step].beeps, 1);
    }
  }
  EXPECT_EQ(dir_.ReadFile(console::kTranscriptName), written_file);
}

// ---------------------------------------------------------------- transcripts

// "COLOR c", then `lines` lines made by `line` (1-based), CR LF between them.
std::string Lines(const std::string& colour, int lines,
                  const std::function<std::string(int)>& line) {
  std::string bytes = "COLOR " + colour;
  for (int n = 1; n <= lines; ++n)
    bytes += "\r\n" + line(n);
  return bytes;
}

std::string Numbered(int n) {
  return "line " + std::to_string(n);
}

// Lines of every length from 0 to 200 characters: many take two or three rows.
std::string OfManyLengths(int n) {
  const std::string name = Numbered(n) + " ";
  const auto length = static_cast<std::size_t>((n * 37) % 201);
  std::string line = name.substr(0, std::min(length, name.size()));
  while (line.size() < length)
    line += static_cast<char>('a' + line.size() % 26);
  return line;
}

// A line of `n` with a code that does more than print, every `every` lines from `first`.
std::string WithCode(int n, int first, int every, const std::string& codes) {
  if (n < first || (n - first) % every != 0)
    return Numbered(n);
  const char code = codes[static_cast<std::size_t>(n / every) % codes.size()];
  return "x" + Numbered(n) + std::string(1, code) + "y";
}

// Codes that move the cursor, home it, clear the screen, ring, tab or end a row.
const std::string kMovingCodes = {'\x1c', '\x1d', '\x1e', '\x1f', '\x0b', '\t', '\n', '\x07'};
const std::string kAllCodes = {'\x1c', '\x1d', '\x1e', '\x1f', '\x0b', '\t',
                               '\n',   '\x07', '\x0c', '\x1e', '\x1e'};

// ---------------------------------------------------------------- keys

std::vector<Step> Keys(std::initializer_list<std::string> keys) {
  std::vector<Step> steps;
  for (const std::string& key : keys)
    steps.push_back(Step{{key}, nullptr});
  return steps;
}

// Moves through the whole window and its ends, continues the text, views again and leaves.
std::vector<Step> Tour() {
  std::vector<Step> steps = Keys({kUp, kUp, kUp, kDown, kDown, kDown, "B", kDown, kDown, kUp, "H",
                                  "E", kUp, "P", kDown, kDown, "x"});
  steps.push_back(Step{{"C", "a", "b", kEnter, "c", kEscape}, nullptr});
  for (const Step& step : Keys({kUp, kUp, "B", "b", kUp, kDown, "e", kUp, kDown}))
    steps.push_back(step);
  steps.push_back(Step{{"C", "z", "@"}, nullptr});
  return steps;
}

// Many steps up, to the top, and down again to the end.
std::vector<Step> UpAndDown(int count) {
  std::vector<Step> steps;
  steps.reserve(2 * static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i)
    steps.push_back(Step{{kUp}, nullptr});
  steps.push_back(Step{{"B"}, nullptr});
  for (int i = 0; i < count; ++i)
    steps.push_back(Step{{kDown}, nullptr});
  return steps;
}

std::vector<Step> Join(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Each edit leaves the file with a modification time of its own, as any real change does
// on a clock of a few milliseconds.
void NewTime(const fs::path& path) {
  static int edits = 0;
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++edits));
}

Edit AppendBytes(const std::string& bytes) {
  return [bytes](const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
    out.close();
    NewTime(path);
  };
}

Edit ReplaceBy(const std::string& bytes) {
  return [bytes](const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    NewTime(path);
  };
}

// What the program's Append does: writes over the first Ctrl+Z of the last 128 bytes.
Edit ContinueAsTheProgram(const std::string& bytes) {
  return [bytes](const fs::path& path) {
    std::string old;
    {
      std::ifstream in(path, std::ios::binary);
      old.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t tail = old.size() > 128 ? old.size() - 128 : 0;
    const std::size_t ctrl_z = old.find(kCtrlZ, tail);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(ctrl_z == std::string::npos ? old.size() : ctrl_z));
    out << bytes;
    out.close();
    NewTime(path);
  };
}

std::string MoreLines(int from, int to, const std::function<std::string(int)>& line) {
  std::string bytes;
  for (int n = from; n <= to; ++n)
    bytes += "\r\n" + line(n);
  return bytes;
}

std::vector<EquivalenceCase> Cases() {
  const auto numbered = [](int lines) { return [lines] { return Lines("12", lines, Numbered); }; };
  const auto with_codes = [](int lines, int first, int every, const std::string& codes) {
    return
        [=] { return Lines("5", lines, [=](int n) { return WithCode(n, first, every, codes); }); };
  };
  const auto dense = [](int n) { return WithCode(n, 1, 1, kMovingCodes); };
  const auto scattered = [](int n) { return WithCode(n, 30, 61, kAllCodes); };
  std::vector<EquivalenceCase> cases = {
      {"Empty", [] { return std::string(); }, Tour()},
      {"OnlyTheColourLine", [] { return std::string("COLOR 12"); }, Tour()},
      {"OnlyTheColourLineAndItsEnd", [] { return std::string("COLOR 12\r\n"); }, Tour()},
      {"OneLine", numbered(1), Tour()},
      {"FiveLines", numbered(5), Tour()},
      {"APage", numbered(21), Tour()},
      {"APageAndOne", numbered(22), Tour()},
      {"ThirtyLines", numbered(30), Join(Tour(), UpAndDown(12))},
      {"EndsWithALineEnd", [] { return Lines("3", 80, Numbered) + "\r\n"; }, Tour()},
      {"ManyLengths", [] { return Lines("14", 300, OfManyLengths); }, Tour()},
      {"ManyLengthsDefaultSpacing", [] { return Lines("14", 300, OfManyLengths); }, Tour(), {}},
      {"PageAndColourVariants", [] { return Lines(" 2.5", 90, Numbered); }, Tour()},
      {"NoColourWord", [] { return "color 5\r\n" + Lines("9", 70, Numbered).substr(7); }, Tour()},
      {"CodePage437",
       [] {
         return Lines("11", 120, [](int n) {
           std::string line = Numbered(n) + " ";
           for (int code = 128 + n % 100; code < 256; code += 7)
             line += static_cast<char>(code);
           return line + "\x01\x02\x06\x08\x1b\x7f";
         });
       },
       Tour()},
      {"LoneCrAndLf",
       [] {
         std::string bytes = "COLOR 10";
         const char* const ends[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\r\n"};
         for (int n = 1; n <= 200; ++n)
           bytes += ends[n % 6] + Numbered(n);
         return bytes;
       },
       Tour()},
      {"CtrlZInTheMiddle",
       [] { return Lines("6", 150, Numbered) + kCtrlZ + MoreLines(151, 200, Numbered); }, Tour()},
      {"CtrlZAtTheEnd", [] { return Lines("6", 150, Numbered) + "\r\n" + kCtrlZ + kCtrlZ; },
       Tour()},
      {"EmptyLines", [] { return Lines("8", 200, [](int n) { return n % 2 ? "" : Numbered(n); }); },
       Join(Tour(), UpAndDown(10))},
      {"NulsAndEmptyLines",
       [] {
         return Lines("7", 160, [](int n) {
           return n % 5 == 0 ? std::string(n % 3 + 1, '\0')
                             : "li" + std::string(1, '\0') + "ne " + std::to_string(n);
         });
       },
       Tour()},
      {"LongLines",
       [] {
         return Lines("13", 90, [](int n) {
           if (n == 40)
             return std::string(40000, 'L');
           if (n == 60)
             return std::string(32767, 'M');
           return n % 3 == 0 ? std::string(80 + n % 3, 'w') + Numbered(n) : Numbered(n);
         });
       },
       Tour()},
      {"ClearInTheMiddle", with_codes(300, 150, 1000, "\x0c"), Join(Tour(), UpAndDown(30))},
      {"ClearOnTheLastPage", with_codes(300, 290, 1000, "\x0c"), Join(Tour(), UpAndDown(30))},
      {"HomeInTheFirstLines", with_codes(300, 2, 1000, "\x0b"), Tour()},
      {"CodesEverywhere", [=] { return Lines("2", 400, dense); }, Join(Tour(), UpAndDown(40))},
      {"CodesEverywhereDefaultSpacing",
       [=] {
         std::string bytes = "COLOR 2";
         for (int n = 1; bytes.size() < 700'000; ++n)
           bytes += "\r\n" + dense(n) + std::string(static_cast<std::size_t>(n % 50), '.');
         return bytes;
       },
       Join(Tour(), UpAndDown(25)),
       {}},
      {"CodesHereAndThere", [=] { return Lines("4", 700, scattered); },
       Join(Tour(), UpAndDown(70))},
      {"BellsAndTabs", with_codes(200, 3, 7, "\x07\t\x07\x07"), Join(Tour(), UpAndDown(10))},
      {"BellOnTheLastPage", with_codes(100, 95, 1000, "\x07"), Tour()},
  };

  // The file changes while it is viewed.
  std::vector<Step> written_on = Keys({kUp, kUp});
  written_on.push_back(Step{{kDown}, AppendBytes(MoreLines(101, 130, Numbered))});
  written_on.push_back(Step{{kDown}, nullptr});
  written_on.push_back(Step{{kDown}, nullptr});
  written_on.push_back(Step{{"E"}, nullptr});
  written_on.push_back(Step{{kUp}, AppendBytes(MoreLines(131, 131, Numbered))});
  written_on.push_back(Step{{kUp}, AppendBytes(MoreLines(132, 180, dense))});
  written_on.push_back(Step{{"E"}, nullptr});
  written_on.push_back(Step{{kUp}, AppendBytes(MoreLines(181, 260, Numbered))});
  written_on.push_back(Step{{"E"}, nullptr});
  written_on.push_back(Step{{kUp}, nullptr});
  cases.push_back({"WrittenWhileViewed", numbered(100), written_on});
  cases.push_back({"WrittenWhileViewedDefaultSpacing", numbered(100), written_on, {}});

  std::vector<Step> zone_grows = Keys({kUp});
  zone_grows.push_back(Step{{"E"}, AppendBytes(MoreLines(401, 450, dense))});
  zone_grows.push_back(Step{{kUp}, AppendBytes(MoreLines(451, 451, dense))});
  zone_grows.push_back(Step{{"E"}, AppendBytes(MoreLines(452, 600, Numbered))});
  zone_grows.push_back(Step{{kUp}, nullptr});
  zone_grows.push_back(Step{{"E"}, AppendBytes(MoreLines(601, 640, dense))});
  zone_grows = Join(zone_grows, UpAndDown(20));
  cases.push_back({"CodesWrittenWhileViewed", [=] { return Lines("2", 400, dense); }, zone_grows});

  // Plain lines behind a zone that was learned on in its middle.
  std::vector<Step> zone_ends = Keys({kUp});
  zone_ends.push_back(Step{{"E"}, AppendBytes(MoreLines(401, 460, Numbered))});
  zone_ends = Join(zone_ends, UpAndDown(25));
  cases.push_back(
      {"PlainLinesWrittenBehindCodes", [=] { return Lines("2", 400, dense); }, zone_ends});

  std::vector<Step> continued = Keys({kUp});
  continued.push_back(Step{{"E"}, ContinueAsTheProgram("\r\nafter the Ctrl+Z")});
  continued.push_back(Step{{kUp}, nullptr});
  cases.push_back(
      {"ContinuedOverCtrlZ", [] { return Lines("6", 150, Numbered) + kCtrlZ; }, continued});

  std::vector<Step> replaced = Keys({kUp});
  replaced.push_back(Step{{kUp}, ReplaceBy(Lines("9", 200, OfManyLengths))});
  replaced.push_back(Step{{kDown}, nullptr});
  replaced.push_back(Step{{"E"}, nullptr});
  replaced.push_back(Step{{kUp}, ReplaceBy(Lines("9", 200, OfManyLengths).replace(100, 1, "Q"))});
  replaced.push_back(Step{{"E"}, nullptr});
  replaced.push_back(Step{{kUp}, ReplaceBy(Lines("3", 300, scattered))});
  replaced.push_back(Step{{"E"}, nullptr});
  cases.push_back({"ReplacedWhileViewed", numbered(300), replaced});

  // Longer, with the same colour line and other lines: nothing learned of it holds.
  std::vector<Step> rewritten = Keys({kUp});
  rewritten.push_back(Step{
      {"E"}, ReplaceBy(Lines("12", 400, [](int n) { return "other " + std::to_string(n * 7); }))});
  rewritten = Join(rewritten, UpAndDown(10));
  cases.push_back({"RewrittenLonger", numbered(300), rewritten});

  std::vector<Step> shrunk = Keys({kUp});
  shrunk.push_back(Step{{kUp}, ReplaceBy(Lines("12", 50, Numbered))});
  cases.push_back({"ShrunkBelowTheWindow", numbered(300), shrunk});
  std::vector<Step> emptied = Keys({kUp, kUp});
  emptied.push_back(Step{{kDown}, ReplaceBy("COLOR 12\r\n")});
  cases.push_back({"EmptiedBelowTheWindow", numbered(300), emptied});
  std::vector<Step> gone = Keys({kUp});
  gone.push_back(Step{{kUp}, [](const fs::path& path) { fs::remove(path); }});
  cases.push_back({"RemovedWhileViewed", numbered(300), gone});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Transcripts, ViewerEquivalenceTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
