/*
 * Checks TerminalDisplay by the bytes it sends, either to a pseudo-terminal or to a pipe. The
 * whole-screen tests set taken_over on a FakeFrame, present it on a Pty and run the output through
 * Parse, which yields the drawn characters with their colours, the escape sequences and the first
 * unacceptable byte. Parse keeps no screen positions, so texts are looked for in the order they
 * were sent. The line-mode tests leave taken_over alone and compare exact bytes from a pipe.
 * Reading output consumes it, so a check covers only what was sent since the previous read. The
 * terminal environment has to be in place before a display is made and to outlive it.
 */
#include "host/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/cp437.h"
#include "host/terminal/pty_drain.h"
#include "support/fake_frame.h"
#include "support/headless_host.h"

namespace host {
namespace {

// What a terminal did with the bytes it got: the characters with the rendition they were
// drawn in, and the escape sequences, or the first byte no terminal should have got.
struct Rendition {
  // Colours are kept as text in the form they were sent: "default", "ansi9" for code 91, or the
  // raw fields such as "5,227,". The same colour sent in two forms therefore compares as
  // different, so compare only renditions from one terminal type.
  std::string foreground = "default";
  std::string background = "default";
  bool bold = false;
  bool blink = false;
  bool italic = false;
  auto operator<=>(const Rendition&) const = default;
};

struct DrawnCharacter {
  char32_t character;
  Rendition rendition;
};

// Once `stray` is set parsing has stopped, so the other members describe only the output before
// that byte.
struct ParsedOutput {
  std::vector<DrawnCharacter> drawn;
  std::vector<std::string> sequences;
  std::optional<std::string> stray;  // what should never have been sent
  // A bell is legal output and so not stray; it is noted apart so that a test can insist that a
  // cell holding code 7 did not ring.
  bool bells = false;
};

// Applies one colour-and-style sequence to the running rendition. The fields are worked through
// from left to right, so a reset in front of a colour clears what went before and keeps the
// colour.
void ApplySgr(const std::string& parameters, Rendition* r) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : parameters) {
    if (c == ';') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // The last field has no semicolon behind it. Pushing it here also gives an empty parameter
  // string one empty field, which reads as 0 and resets, as a terminal does for a bare sequence.
  fields.push_back(field);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    // The colon form carries the whole colour in one field, so nothing after it is skipped. This
    // test has to come before the number is read, since atoi would stop at the colon and return a
    // plain 38 or 48.
    if (f.rfind("38:", 0) == 0 || f.rfind("48:", 0) == 0) {  // colon form of direct colour
      (f[0] == '3' ? r->foreground : r->background) = f.substr(3);
      continue;
    }
    const int n = f.empty() ? 0 : std::atoi(f.c_str());
    if (n == 0) {
      *r = Rendition{};
    } else if (n == 1) {
      r->bold = true;
    } else if (n == 3) {
      r->italic = true;
    } else if (n == 23) {
      r->italic = false;
    } else if (n == 5) {
      r->blink = true;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
      // Both ranges map onto 0 to 15: code 31 gives ansi1 and code 91 gives 91 - 90 + 8, ansi9.
      // Bright and dim versions of a colour so stay distinct.
      r->foreground = "ansi" + std::to_string(n >= 90 ? n - 90 + 8 : n - 30);
    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
      r->background = "ansi" + std::to_string(n >= 100 ? n - 100 + 8 : n - 40);
    } else if (n == 39) {
      r->foreground = "default";
    } else if (n == 49) {
      r->background = "default";
    } else if ((n == 38 || n == 48) && i + 1 < fields.size()) {
      std::string& target = n == 38 ? r->foreground : r->background;
      // An indexed colour has two fields behind the 38 or 48, a direct one four. For 38;5;227 the
      // target becomes "5,227," and the index moves on by two, so that 5 is not taken for blink.
      const std::size_t take = fields[i + 1] == "5" ? 2 : 4;
      target.clear();
      for (std::size_t k = 1; k <= take && i + k < fields.size(); ++k)
        target += fields[i + k] + ",";
      i += take;
    }
  }
}

// Walks the bytes as a terminal would, one escape sequence, control or UTF-8 character per turn.
// The rendition lives across the whole loop, so each character is stored with a copy of the
// colours in force when it was drawn.
ParsedOutput Parse(const std::string& bytes) {
  ParsedOutput out;
  Rendition rendition;
  std::size_t i = 0;
  // Setting `stray` also ends the outer loop; the value and offset are kept for the failure
  // message.
  auto stray = [&](std::size_t at) {
    out.stray = "byte " + std::to_string(static_cast<unsigned char>(bytes[at])) + " at " +
                std::to_string(at);
  };
  while (i < bytes.size() && !out.stray) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      // An escape as the very last byte is a sequence cut short, which a terminal would complete
      // with whatever came next.
      if (i + 1 >= bytes.size()) {
        stray(i);
        break;
      }
      const char kind = bytes[i + 1];
      std::size_t end = i + 2;
      if (kind == '[') {
        // A control sequence is parameter bytes, then intermediate bytes, then one final byte from
        // 0x40 to 0x7E. Running into the end or another byte before the final one makes the whole
        // sequence stray, reported at its escape.
        while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F)
          ++end;
        while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F)
          ++end;
        if (end >= bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7E) {
          stray(i);
          break;
        }
        const std::string parameters = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'm')
          ApplySgr(parameters, &rendition);
        ++end;
      } else if (kind == ']') {
        // A string sequence ends at a bell or at an escape and the byte after it, hence a step of
        // one or two. If neither comes, `end` passes the size; substr clamps the copy and the
        // outer loop stops. The closing bell does not count as a ring.
        while (end < bytes.size() && bytes[end] != '\a' && bytes[end] != 0x1B)
          ++end;
        end += (end < bytes.size() && bytes[end] == 0x1B) ? 2 : 1;
      } else if (kind == '(' || kind == ')') {
        // Character set selection has one more byte behind the bracket, which must not be counted
        // as a drawn character.
        end = i + 3;
      } else if (std::string_view("=>78Mc").find(kind) == std::string_view::npos) {
        stray(i);
        break;
      }
      out.sequences.push_back(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    // These controls move the cursor without leaving a trace in the result. A test that expects
    // `sequences` to be filled does not see a move made with backspaces alone.
    if (b == '\r' || b == '\n' || b == '\b' || b == '\t') {
      ++i;
      continue;
    }
    if (b == '\a') {
      out.bells = true;
      ++i;
      continue;
    }
    // Other control codes are the bytes that cells can hold but a terminal must not get; they have
    // to go out as glyphs.
    if (b < 0x20 || b == 0x7F) {
      stray(i);
      break;
    }
    // One UTF-8 character.
    char32_t c = b;
    int more = 0;
    // The lead byte tells how many continuation bytes follow and carries the top bits. A byte from
    // 0x80 to 0xBF cannot start a character, so a raw 0x9B ends up as stray below.
    if (b >= 0xF0) {
      c = b & 0x07;
      more = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      more = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      more = 1;
    } else if (b >= 0x80) {
      stray(i);
      break;
    }
    // For a character of several bytes this holds when its last byte would lie past the end of the
    // output, so the loop below cannot read beyond it. A single byte never meets it.
    if (i + more >= bytes.size() + (more == 0 ? 1 : 0) && more > 0 && i + more >= bytes.size()) {
      stray(i);
      break;
    }
    for (int k = 1; k <= more; ++k)
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    // Control codes can also arrive correctly encoded: C2 9B decodes to (2 << 6) | 0x1B = 0x9B,
    // which some terminals take as the start of a control sequence. Checking after decoding
    // catches these too.
    if (c >= 0x80 && c < 0xA0) {
      stray(i);
      break;
    }
    out.drawn.push_back({c, rendition});
    i += 1 + more;
  }
  return out;
}

// Where in `drawn` the characters of `wanted` appear in order; empty when they do not.
std::vector<std::size_t> FindInOrder(const std::vector<DrawnCharacter>& drawn,
                                     const std::u32string& wanted) {
  std::vector<std::size_t> at;
  std::size_t next = 0;
  for (std::size_t i = 0; i < drawn.size() && next < wanted.size(); ++i) {
    // Takes the earliest match for each character and allows others in between, so a find does not
    // prove that the text was sent in one piece. An empty `wanted` gives an empty result as well,
    // the same as no match.
    if (drawn[i].character == wanted[next]) {
      at.push_back(i);
      ++next;
    }
  }
  if (next != wanted.size())
    at.clear();
  return at;
}

// A pseudo-terminal with a thread that keeps its output drained.
class Pty {
 public:
  // The size is set before a display can ask for it. EXPECT is used since the ASSERT macros return
  // from the function, which a constructor does not allow. O_NOCTTY keeps the pair from becoming
  // the test's controlling terminal.
  Pty(int rows, int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    Resize(rows, columns);
    drain_.emplace(master_);
  }
  ~Pty() {
    // The drain reads from the master on its own thread, so it has to be gone before that
    // descriptor is closed.
    drain_.reset();
    close(slave_);
    close(master_);
  }
  // Changes only the size the terminal reports. The tests tell the display themselves by calling
  // Resized afterwards.
  void Resize(int rows, int columns) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(slave_, TIOCSWINSZ, &size);
  }
  int slave() const { return slave_; }
  // Everything written so far (once it has stopped coming), and forgets it.
  std::string TakeOutput() {
    // No real size equals SIZE_MAX, so the first look never ends the loop. Output counts as
    // finished when two looks 50 ms apart agree, which makes every call last at least 100 ms, even
    // when nothing was sent.
    std::size_t seen = SIZE_MAX;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (drain_->Size() == seen)
        break;
      seen = drain_->Size();
    }
    return drain_->Take();
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::optional<PtyDrain> drain_;
};

// The terminal type (from `terminfo` when given, a folder of terminal descriptions) and the
// locale of a test, put back afterwards.
class TerminalEnvironment {
 public:
  explicit TerminalEnvironment(const char* term, const char* locale = "C.UTF-8",
                               const char* terminfo = nullptr) {
    if (const char* old = std::getenv("TERM"))
      saved_term_ = old;
    if (const char* old = std::getenv("TERMINFO"))
      saved_terminfo_ = old;
    setenv("TERM", term, 1);
    if (terminfo != nullptr)
      setenv("TERMINFO", terminfo, 1);
    // Terminal libraries such as ncurses let these variables override the size of the window,
    // which would hide the size given to the Pty.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    // A copy is needed because the next setlocale call may overwrite the string this one points
    // to.
    saved_locale_ = std::setlocale(LC_CTYPE, nullptr);
    locale_ok_ = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  ~TerminalEnvironment() {
    Put("TERM", saved_term_);
    Put("TERMINFO", saved_terminfo_);
    std::setlocale(LC_CTYPE, saved_locale_.c_str());
  }
  bool locale_ok() const { return locale_ok_; }

 private:
  // A variable that was not set before is removed again, since an empty TERM is not the same as
  // none.
  static void Put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> saved_term_;
  std::optional<std::string> saved_terminfo_;
  std::string saved_locale_;
  bool locale_ok_ = false;
};

// Asks infocmp through the shell and goes by its exit status. A missing infocmp also gives false,
// so tests relying on this are skipped rather than failed.
bool TerminfoKnows(const char* term) {
  const std::string command = std::string("infocmp ") + term + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A whole screen on an xterm of 25 rows by 80 columns, taken over by the program.
class TerminalDisplayScreen : public ::testing::Test {
 protected:
  // With taken_over set, Present draws the whole screen instead of writing plain lines.
  TerminalDisplayScreen() { frame.taken_over = true; }

  // Members are built in this order and destroyed in reverse, and the display is a local of each
  // test. It so finds TERM and the terminal size ready, and is gone before either goes away.
  TerminalEnvironment environment{"xterm-256color"};
  Pty pty{25, 80};
  FakeFrame frame;
};

TEST_F(TerminalDisplayScreen, ControlCodesInCellsAreShownAsGlyphsAndNeverSent) {
  ASSERT_TRUE(environment.locale_ok());
  std::vector<std::uint8_t> codes;
  codes.reserve(34);
  for (int code = 0; code < 32; ++code)
    codes.push_back(static_cast<std::uint8_t>(code));
  codes.push_back(127);
  codes.push_back(155);
  for (std::size_t i = 0; i < codes.size(); ++i)
    frame.Put(1, static_cast<int>(i) + 1, codes[i]);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1ba" in
  // one piece would be a single escape and not an escape code and the letter a.
  frame.PutText(2, 1,
                "\x1b"
                "a\x1b"
                "b\x9b[2J");
  frame.cursor_row = 3;
  {
    // The inner block ends the display before the last check, so that leaving the alternate screen
    // is part of the output taken after it.
    TerminalDisplay display(pty.slave(), [] { return false; });
    display.Present(frame);
    const ParsedOutput out = Parse(pty.TakeOutput());
    ASSERT_FALSE(out.stray.has_value()) << *out.stray;
    std::u32string row1;
    // Starts at 1, leaving code 0 out of the expected glyphs; it is still put on the screen and
    // covered by the check for stray bytes.
    for (std::size_t i = 1; i < codes.size(); ++i)
      row1 += Cp437ToUnicode(codes[i]);
    EXPECT_FALSE(FindInOrder(out.drawn, row1).empty()) << "the glyphs of row 1 were not all drawn";
    EXPECT_FALSE(FindInOrder(out.drawn, U"\u2190a\u2190b\u00A2[2J").empty());
    EXPECT_FALSE(out.bells);
  }
  const std::string after = pty.TakeOutput();
  EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "the alternate screen was not left";
}

TEST_F(TerminalDisplayScreen, TypedCharacterAndMarkCostOnlyAFewBytes) {
  frame.PutText(4, 1, "Some text typed so far", 0x0E);
  frame.Put(4, 23, '_', 0x0E);
  frame.cursor_row = 4;
  frame.cursor_column = 23;
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  pty.TakeOutput();

  // Each key prints its character over the mark and draws the mark behind it.
  auto type = [&](int column, std::uint8_t code) {
    frame.Put(4, column, code, 0x0E);
    frame.Put(4, column + 1, '_', 0x0E);
    frame.cursor_column = column + 1;
    display.Present(frame);
    return pty.TakeOutput();
  };
  // Only the second key is measured. Its two characters leave eight of the ten bytes for bringing
  // the cursor back from column 26, behind the mark, to column 25, on it. Finding "y_" shows that
  // nothing was sent between the two.
  type(23, 'x');
  const std::string bytes = type(24, 'y');
  EXPECT_LE(bytes.size(), 10u) << ::testing::PrintToString(bytes);
  EXPECT_NE(bytes.find("y_"), std::string::npos);
}

std::u32string DrawnText(const ParsedOutput& out) {
  std::u32string text;
  for (const DrawnCharacter& drawn : out.drawn)
    text += drawn.character;
  return text;
}

// A coloured last row fills the bottom-right cell, which the terminal must show without
// scrolling; typing elsewhere afterwards draws only the typed character.
TEST_F(TerminalDisplayScreen, ColouredLastRowStaysAndTypingDrawsOnlyTheCharacter) {
  frame.PutText(4, 1, "Some text", 0x0E);
  for (int column = 1; column <= 80; ++column)
    frame.Put(25, column, ' ', 0x1F);
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  const ParsedOutput out = Parse(pty.TakeOutput());
  ASSERT_FALSE(out.stray) << *out.stray;

  // Column 10 is the first one behind the nine characters of the text. Comparing everything drawn
  // with "x" also shows that the 80 coloured blanks of the last row were not sent again.
  frame.Put(4, 10, 'x', 0x0E);
  display.Present(frame);
  const ParsedOutput typed = Parse(pty.TakeOutput());
  EXPECT_EQ(DrawnText(typed), U"x");
}

TEST_F(TerminalDisplayScreen, OnlyWhatChangedIsSentAndAFrameAlreadyShownSendsNothing) {
  frame.PutText(4, 1, "abcdef", 0x0E);
  frame.cursor_row = 4;
  frame.cursor_column = 7;
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  pty.TakeOutput();

  display.Present(frame);
  EXPECT_EQ(pty.TakeOutput(), "");
  frame.PutText(4, 1, "abcdef", 0x0E);  // the row is marked changed, no cell is
  display.Present(frame);
  EXPECT_EQ(pty.TakeOutput(), "");

  // A cell changed and changed back: what the terminal shows follows every step. The cells
  // around it on its row may be written again where that is shorter than moving over them.
  const auto drawn_holds = [](const ParsedOutput& out, char32_t character) {
    // The size of the literal counts its terminator, so the limit is 7: the six letters of the row
    // and one more. Redrawing the screen would go far beyond it.
    return DrawnText(out).find(character) != std::u32string::npos &&
           out.drawn.size() <= sizeof "abcdef";
  };
  frame.Put(4, 3, 'X', 0x0E);
  display.Present(frame);
  EXPECT_TRUE(drawn_holds(Parse(pty.TakeOutput()), U'X'));
  frame.Put(4, 3, 'c', 0x0E);
  display.Present(frame);
  EXPECT_TRUE(drawn_holds(Parse(pty.TakeOutput()), U'c'));
  // Attribute 0x1E has background 1 where 0x0E has 0. The letter must be sent again although it is
  // the same, since a terminal recolours a cell only by writing it.
  frame.Put(4, 3, 'c', 0x1E);  // the colour alone
  display.Present(frame);
  const ParsedOutput recoloured = Parse(pty.TakeOutput());
  ASSERT_TRUE(drawn_holds(recoloured, U'c'));
  const auto c = std::find_if(recoloured.drawn.begin(), recoloured.drawn.end(),
                              [](const DrawnCharacter& drawn) { return drawn.character == U'c'; });
  EXPECT_NE(c->rendition.background, "default");

  // The cursor alone moves too.
  frame.cursor_column = 2;
  display.Present(frame);
  const ParsedOutput moved = Parse(pty.TakeOutput());
  EXPECT_TRUE(moved.drawn.empty());
  EXPECT_FALSE(moved.sequences.empty());
}

// A step's changes (the typing mark, then the cursor put back) go out together when the
// program next waits, however long it was quiet before.
TEST_F(TerminalDisplayScreen, ChangedWaitsForTheRestOfTheStepAndPresentLatestShowsIt) {
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  pty.TakeOutput();  // the screen taken, then a quiet spell
  frame.PutText(1, 1, "first");
  display.Changed(frame);
  frame.PutText(2, 1, "second");
  display.Changed(frame);
  // Taking the output lasts at least 100 ms, far longer than the 16 ms interval. So no timer sends
  // the change by itself; it takes another call on the display.
  EXPECT_EQ(pty.TakeOutput(), "");
  display.PresentLatest();
  const ParsedOutput out = Parse(pty.TakeOutput());
  EXPECT_FALSE(FindInOrder(out.drawn, U"firstsecond").empty());
}

// Changes that keep coming without a wait are shown within the interval all the same.
TEST_F(TerminalDisplayScreen, ChangesThatKeepComingShowWithoutAWait) {
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  pty.TakeOutput();
  frame.PutText(1, 1, "first");
  display.Changed(frame);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // beyond the 16 ms interval
  frame.PutText(2, 1, "second");
  display.Changed(frame);
  // Neither Present nor PresentLatest is called after the changes: the second Changed, coming 20
  // ms after the first, has to send both texts.
  const ParsedOutput out = Parse(pty.TakeOutput());
  EXPECT_FALSE(FindInOrder(out.drawn, U"firstsecond").empty());
}

struct ColourCase {
  const char* term;
  bool bright_as_bold;  // 8-colour terminals show the bright half in bold
};

class TerminalDisplayColours : public ::testing::TestWithParam<ColourCase> {};

// Attributes hold the foreground in the low four bits, the background in the next three and blink
// in the top one: 0x8E is foreground 14 on background 0, blinking. Each colour gets its own
// letter, by which its rendition is found again in the output.
TEST_P(TerminalDisplayColours, SixteenForegroundsAndEightBackgroundsStayDistinct) {
  if (!TerminfoKnows(GetParam().term))
    GTEST_SKIP() << GetParam().term << " not installed";
  TerminalEnvironment environment(GetParam().term);
  Pty pty(25, 80);
  FakeFrame frame;
  frame.taken_over = true;
  // Distinct letters, so that no two neighbours can be sent as one repeat.
  for (int fg = 0; fg < 16; ++fg)
    frame.Put(1, fg + 1, static_cast<std::uint8_t>('A' + fg), static_cast<std::uint8_t>(0x10 | fg));
  for (int bg = 0; bg < 8; ++bg) {
    frame.Put(2, bg + 1, static_cast<std::uint8_t>('a' + bg),
              static_cast<std::uint8_t>(bg << 4 | 0x0F));
  }
  frame.Put(3, 1, 'Z', 0x8E);
  frame.cursor_row = 4;
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  const ParsedOutput out = Parse(pty.TakeOutput());
  ASSERT_FALSE(out.stray.has_value()) << *out.stray;

  const auto fg_at = FindInOrder(out.drawn, U"ABCDEFGHIJKLMNOP");
  ASSERT_EQ(fg_at.size(), 16u);
  std::map<std::pair<std::string, bool>, int> foregrounds;
  for (int fg = 0; fg < 16; ++fg) {
    const Rendition& r = out.drawn[fg_at[fg]].rendition;
    // Bold is part of the key because colours 1 and 9 may share a colour code on an 8-colour
    // terminal and differ in bold alone. Two colours that look the same would fall on one key and
    // leave fewer than 16.
    foregrounds[{r.foreground, r.bold}] = fg;
    EXPECT_EQ(r.background, out.drawn[fg_at[0]].rendition.background);
    // Bold may appear only for the bright half, and only where the terminal has no other way to
    // show it; elsewhere it would change the look of the letters.
    EXPECT_EQ(r.bold, GetParam().bright_as_bold && fg >= 8) << fg;
  }
  EXPECT_EQ(foregrounds.size(), 16u) << "two foreground colours look the same";

  const auto bg_at = FindInOrder(out.drawn, U"abcdefgh");
  ASSERT_EQ(bg_at.size(), 8u);
  std::map<std::string, int> backgrounds;
  for (int bg = 0; bg < 8; ++bg)
    backgrounds[out.drawn[bg_at[bg]].rendition.background] = bg;
  EXPECT_EQ(backgrounds.size(), 8u) << "two background colours look the same";

  const auto blink_at = FindInOrder(out.drawn, U"Z");
  ASSERT_EQ(blink_at.size(), 1u);
  EXPECT_TRUE(out.drawn[blink_at[0]].rendition.blink);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalDisplayColours,
                         ::testing::Values(ColourCase{"xterm-256color", false},
                                           ColourCase{"xterm-direct", false},
                                           ColourCase{"xterm-16color", false},
                                           ColourCase{"xterm", true}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                           std::string name = info.param.term;
                           // GoogleTest accepts only letters, digits and underscores in the names
                           // of parameterised tests, so "xterm-direct" becomes "xterm_direct".
                           for (char& c : name) {
                             if (c == '-')
                               c = '_';
                           }
                           return name;
                         });

TEST_F(TerminalDisplayScreen, ExactVgaColoursOn256ColourTerminals) {
  frame.Put(1, 1, 'Y', 0x1E);  // yellow on blue
  frame.cursor_row = 2;
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  const ParsedOutput out = Parse(pty.TakeOutput());
  const auto at = FindInOrder(out.drawn, U"Y");
  ASSERT_EQ(at.size(), 1u);
  // The trailing commas come from ApplySgr, which adds one behind each field: 38;5;227 is kept as
  // "5,227,". Palette entries 227 and 19 are wanted here, not the terminal's own yellow and blue,
  // which users can redefine.
  EXPECT_EQ(out.drawn[at[0]].rendition.foreground, "5,227,");
  EXPECT_EQ(out.drawn[at[0]].rendition.background, "5,19,");
}

TEST(TerminalDisplaySize, TwentyFourRowsShowAllButTheLast) {
  TerminalEnvironment environment("xterm-256color");
  Pty pty(24, 80);
  FakeFrame frame;
  frame.taken_over = true;
  frame.PutText(24, 1, "bottom of the print window");
  frame.PutText(25, 1, "row twenty-five");
  frame.cursor_row = 24;
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  const ParsedOutput out = Parse(pty.TakeOutput());
  EXPECT_FALSE(FindInOrder(out.drawn, U"bottom of the print window").empty());
  // FindInOrder allows gaps, so row 24 must not supply these letters by chance. It does not: its
  // first w is in "window", and no e follows. Keep this in mind when changing either text.
  EXPECT_TRUE(FindInOrder(out.drawn, U"twenty-five").empty());
}

// Widens byte by byte, which is right for ASCII only.
std::u32string Widen(const std::string& ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

TEST(TerminalDisplaySize, TooSmallShowsAMessageAndWaitsForTheResize) {
  TerminalEnvironment environment("xterm-256color");
  Pty pty(20, 70);
  FakeFrame frame;
  frame.taken_over = true;
  frame.PutText(1, 1, "the screen");
  frame.cursor_row = 2;
  int waits = 0;
  TerminalDisplay* shown = nullptr;
  // The callback is what Present runs while it cannot draw: true means look at the size again,
  // false means give up. It needs the display, which does not exist yet when the lambda is made,
  // so it goes through `shown`, set before Present is called.
  TerminalDisplay display(pty.slave(), [&] {
    ++waits;
    // The output is taken at each wait, so the message must be drawn anew after the first resize,
    // and what is read at the end was sent after the second.
    EXPECT_TRUE(FindInOrder(Parse(pty.TakeOutput()).drawn, Widen(TerminalDisplay::kTooSmallMessage))
                    .size() > 0)
        << "no message while too small";
    if (waits == 1) {
      // 30 rows are enough but 79 columns are not, so each dimension has to be checked and a
      // second wait must follow.
      pty.Resize(30, 79);  // still too narrow
    } else {
      pty.Resize(25, 80);
    }
    shown->Resized();
    return true;
  });
  shown = &display;
  display.Present(frame);
  EXPECT_EQ(waits, 2);
  const ParsedOutput out = Parse(pty.TakeOutput());
  EXPECT_FALSE(FindInOrder(out.drawn, U"the screen").empty());
}

TEST(TerminalDisplaySize, TooSmallGivesUpWhenTheProgramIsToEnd) {
  TerminalEnvironment environment("xterm-256color");
  Pty pty(10, 40);
  FakeFrame frame;
  frame.taken_over = true;
  frame.PutText(1, 1, "the screen");
  int waits = 0;
  TerminalDisplay display(pty.slave(), [&] {
    ++waits;
    return false;
  });
  // Present has to return after the one refused wait, without having drawn the frame.
  display.Present(frame);
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(FindInOrder(Parse(pty.TakeOutput()).drawn, U"the screen").empty());
}

TEST(TerminalDisplaySize, ResizeRedrawsTheSameScreen) {
  TerminalEnvironment environment("xterm-256color");
  Pty pty(25, 80);
  FakeFrame frame;
  frame.taken_over = true;
  frame.PutText(3, 5, "kept across the resize");
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  pty.TakeOutput();
  pty.Resize(40, 120);
  // The frame is unchanged, and without this call Present would send nothing for it. Resized makes
  // the display forget what the terminal shows, so that every cell goes out again.
  display.Resized();
  display.Present(frame);
  EXPECT_FALSE(FindInOrder(Parse(pty.TakeOutput()).drawn, U"kept across the resize").empty());
}

// What another thread does when the program must end while the display's owner is busy.
constexpr std::chrono::milliseconds kReleaseWait{100};

TEST(TerminalDisplayRelease, LeavesTheScreenShowsTheCursorAndDrawsNothingAfter) {
  TerminalEnvironment environment("xterm-256color");
  Pty pty(25, 80);
  termios before = {};
  // Taken before the display exists, so that the output flags can be compared with those the
  // terminal had at first.
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  FakeFrame frame;
  frame.taken_over = true;
  frame.PutText(1, 1, "Full screen");
  frame.cursor_row = 0;  // hidden
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  pty.TakeOutput();

  display.ReleaseTerminal(kReleaseWait);
  const std::string released = pty.TakeOutput();
  const std::size_t leave = released.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << ::testing::PrintToString(released);
  // The search starts at the point where the alternate screen is left, so showing the cursor only
  // before that does not count.
  EXPECT_NE(released.find("\x1b[?25h", leave), std::string::npos) << "the cursor stays hidden";
  EXPECT_FALSE(Parse(released).stray.has_value());
  EXPECT_TRUE(Parse(released).drawn.empty());
  termios after = {};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  frame.PutText(2, 1, "drawn too late");
  // After the release the calls of the display's owner may still come in, and each must stay
  // silent, or it would write over what the terminal shows by then.
  display.Present(frame);
  display.Beep();
  display.Restore();
  EXPECT_EQ(pty.TakeOutput(), "");
}

TEST(TerminalDisplayRelease, AfterTheScreenWasGivenBackSendsNothing) {
  TerminalEnvironment environment("xterm-256color");
  Pty pty(25, 80);
  FakeFrame frame;
  frame.taken_over = true;
  TerminalDisplay display(pty.slave(), [] { return false; });
  display.Present(frame);
  // Suspend has already left the screen, and its output is dropped here. Leaving a second time
  // could disturb what was put on the terminal since.
  display.Suspend();
  pty.TakeOutput();
  display.ReleaseTerminal(kReleaseWait);
  EXPECT_EQ(pty.TakeOutput(), "");
}

// Line mode writes on a pipe: exactly the bytes a program's plain output would be.
class LineModeTest : public ::testing::Test {
 protected:
  LineModeTest() : environment_("xterm-256color") {
    int fds[2];
    // Without O_NONBLOCK the read in Written would wait forever on an empty pipe, as the write end
    // stays open in this process.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_end_ = fds[0];
    write_end_ = fds[1];
    display_ = std::make_unique<TerminalDisplay>(write_end_, [] { return false; });
  }
  ~LineModeTest() override {
    // The display goes first, while its descriptor is still open, because it may still write a
    // line it owes.
    display_.reset();
    close(read_end_);
    close(write_end_);
  }
  // Reads until the pipe is empty, where the nonblocking read returns -1. What is returned is used
  // up, so the next call gives only newer output.
  std::string Written() {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(read_end_, buffer, sizeof buffer)) > 0)
      out.append(buffer, n);
    return out;
  }
  // The frame's cursor after a line ended on `row`.
  void PrintLine(int row, const std::string& text) {
    frame_.PutText(row, 1, text);
    frame_.cursor_row = row + 1;
    frame_.cursor_column = 1;
    display_->Changed(frame_);
  }
  // A line on row 1, then the cursor behind a prompt on row 2 whose line has not ended.
  void PrintLineThenPrompt(const std::string& line) {
    PrintLine(1, line);
    frame_.PutText(2, 1, kPrompt);
    // The prompt has 13 characters, so the cursor stands in column 14. The check below shows that
    // the prompt is held back while its line has not ended, and empties the pipe for the caller.
    frame_.cursor_column = 1 + static_cast<int>(kPrompt.size());
    display_->Changed(frame_);
    EXPECT_EQ(Written(), line + "\n");
  }

  inline static const std::string kPrompt = "Press any key";

  TerminalEnvironment environment_;
  int read_end_ = -1;
  int write_end_ = -1;
  FakeFrame frame_;
  std::unique_ptr<TerminalDisplay> display_;
};

TEST_F(LineModeTest, RowsTheCursorLeftBecomePlainLines) {
  PrintLine(1, "DSP failed to reset");
  EXPECT_EQ(Written(), "DSP failed to reset\n");
  PrintLine(2, "");
  // Line mode maps control codes to glyphs too: 1, 27 and 7 come out as three UTF-8 characters of
  // three bytes each. The empty row before still gives its line end.
  PrintLine(3, "x \x01\x1b\x07");
  EXPECT_EQ(Written(), "\nx \xe2\x98\xba\xe2\x86\x90\xe2\x80\xa2\n");
  display_->Present(frame_);
  EXPECT_EQ(Written(), "");
}

TEST_F(LineModeTest, RestoreWritesTheLineTheCursorStandsOnAndNothingElse) {
  PrintLineThenPrompt("first");
  display_->Restore();
  EXPECT_EQ(Written(), "Press any key\n");
  // Once written, the line is no longer owed, so neither a second Restore nor a later Present may
  // repeat it.
  display_->Restore();
  display_->Present(frame_);
  EXPECT_EQ(Written(), "");
}

TEST_F(LineModeTest, ReleaseWritesTheLineStillOwedAndNothingAfter) {
  PrintLineThenPrompt("first");
  display_->ReleaseTerminal(kReleaseWait);
  EXPECT_EQ(Written(), "Press any key\n");
  PrintLine(2, kPrompt);
  display_->Restore();
  EXPECT_EQ(Written(), "");
}

// The failure report waits behind its prompt before the screen is taken.
TEST_F(LineModeTest, BeforeAWaitTheLineTheCursorStandsOnIsShownWithoutItsEnd) {
  PrintLineThenPrompt("Device unavailable in module MAIN");
  // Before a wait the prompt goes out without a line end, so that the user can read it while the
  // cursor stays behind it. The display remembers what it showed: the next Present adds nothing,
  // and Restore sends only the missing line end.
  display_->Present(frame_);
  EXPECT_EQ(Written(), "Press any key");
  display_->Present(frame_);
  EXPECT_EQ(Written(), "");
  display_->Restore();
  EXPECT_EQ(Written(), "\n");
}

struct ShownPartCase {
  const char* name;
  const char* shown;     // the cursor's line when the program waited (code page 437)
  const char* shown_as;  // as it went out
  const char* then;      // the same row when its line ends
  const char* expected;  // what goes out for it
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages in place of
// the raw bytes of the struct.
void PrintTo(const ShownPartCase& c, std::ostream* out) {
  *out << c.name;
}

class LineModeShownPartTest : public LineModeTest,
                              public ::testing::WithParamInterface<ShownPartCase> {};

// A row partly shown before a wait is finished in one of two ways. If the new text begins with
// what is shown, only the rest goes out: "Name:" then "Name: Ann" gives " Ann". Otherwise the old
// text is blanked and written over from the start of the line.
TEST_P(LineModeShownPartTest, EndsTheLineFromWhatIsShown) {
  const ShownPartCase& c = GetParam();
  frame_.PutText(1, 1, c.shown);
  frame_.cursor_column = 1 + static_cast<int>(std::string(c.shown).size());
  display_->Present(frame_);
  EXPECT_EQ(Written(), c.shown_as);
  // Clears the row so that a shorter text leaves no tail of the old one. Changed is called only
  // after the new text is in, so the display never sees the row empty.
  frame_.PutText(1, 1, std::string(kScreenColumns, ' '));
  PrintLine(1, c.then);
  EXPECT_EQ(Written(), c.expected);
  display_->Restore();
  EXPECT_EQ(Written(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineModeShownPartTest,
    ::testing::Values(
        ShownPartCase{"Continued", "Name:", "Name:", "Name: Ann", " Ann\n"},
        ShownPartCase{"Unchanged", "Press any key", "Press any key", "Press any key", "\n"},
        // Blanks over each cell of the old text (a smiley is one), then the new one.
        ShownPartCase{"Replaced", "abc\x01", "abc\xe2\x98\xba", "xy", "\r    \rxy\n"}),
    [](const ::testing::TestParamInfo<ShownPartCase>& info) { return info.param.name; });

TEST_F(LineModeTest, ReleaseEndsTheLineShownBeforeAWait) {
  frame_.PutText(1, 1, "Press any key");
  // Column 14 is the one behind the 13 characters of the prompt.
  frame_.cursor_column = 14;
  display_->Present(frame_);
  EXPECT_EQ(Written(), "Press any key");
  display_->ReleaseTerminal(kReleaseWait);
  EXPECT_EQ(Written(), "\n");
}

TEST_F(LineModeTest, NothingOwedLeavesTheTerminalUntouched) {
  // With nothing printed there is no line to end, so not even a line end may go out.
  display_->Present(frame_);
  display_->Restore();
  EXPECT_EQ(Written(), "");
}

TEST_F(LineModeTest, LinesScrolledAtTheBottomAreStillWritten) {
  for (int row = 1; row <= 23; ++row)
    PrintLine(row, "line " + std::to_string(row));
  Written();
  frame_.PutText(24, 1, "line 24");
  frame_.ScrollPrintRows();
  frame_.cursor_row = 24;
  display_->Changed(frame_);
  EXPECT_EQ(Written(), "line 24\n");
}

TEST_F(LineModeTest, BeepIsTheBell) {
  display_->Beep();
  EXPECT_EQ(Written(), "\a");
}

TEST(LineModeAscii, WithoutUtf8TheGlyphsHaveAsciiStandIns) {
  // The "C" locale has no UTF-8, so every glyph has to go out as one ASCII character.
  TerminalEnvironment environment("xterm-256color", "C");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  {
    // The display ends with the inner block, so the read below also covers whatever its destructor
    // sends.
    TerminalDisplay display(fds[1], [] { return false; });
    FakeFrame frame;
    frame.PutText(1, 1, "\x82t\xe9 \x1b\x07");  // e, t, Theta, blank, arrow, bullet
    frame.cursor_row = 2;
    display.Changed(frame);
  }
  char buffer[256];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  // An empty nonblocking pipe makes read return -1, which as a length would be enormous; it is
  // turned into an empty string and the comparison simply fails.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "etO <*\n");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace host
