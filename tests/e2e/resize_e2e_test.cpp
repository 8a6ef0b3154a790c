// The real program in a terminal that is too small for a while: it says so, keeps the keys
// typed meanwhile, and shows the same screen once the terminal is large enough again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"
#include "support/terminal_palette.h"

namespace testing_support {
namespace {

constexpr const char* kSizeMessage =
    "Scribomata needs a terminal of at least 80 x 24; please enlarge it";
constexpr int kSmallRows = 20;
constexpr int kSmallColumns = 60;

// The whole screen as the user sees it: every character with its colours, and the cursor.
// A blank shows no foreground: only its background counts.
struct ScreenImage {
  std::vector<std::string> rows;
  std::vector<int> colours;
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_visible = false;

  static ScreenImage Of(const PtySession& session) {
    ScreenImage image;
    for (int row = 1; row <= session.rows(); ++row) {
      image.rows.push_back(session.RowText(row));
      for (int column = 1; column <= session.columns(); ++column) {
        const ScreenCell cell = session.CellAt(row, column);
        image.colours.push_back(cell.text == " " ? -1 : VgaColour(cell.foreground));
        image.colours.push_back(VgaColour(cell.background));
      }
    }
    image.cursor_row = session.CursorRow();
    image.cursor_column = session.CursorColumn();
    image.cursor_visible = session.cursor_visible();
    return image;
  }
  friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
};

class ResizeE2eTest : public ::testing::Test {
 protected:
  void StartProgram() {
    ASSERT_TRUE(session_.Start(ProgramOptions({"--audio=none"}, {}, dir_.path())))
        << session_.error();
    ASSERT_TRUE(Shows(session_, ColourMenu()));
  }

  // The message and nothing else, wrapped as the small terminal wraps it.
  bool ShowsSizeMessage() const {
    std::string text;
    for (int row = 1; row <= session_.rows(); ++row)
      text += session_.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text == kSizeMessage;
  }

  // Shrinks the terminal, sends `keys` while it is small, and grows it again.
  void ShrinkAndGrow(std::string_view keys) {
    session_.Resize(kSmallRows, kSmallColumns);
    ASSERT_TRUE(session_.WaitFor([&] { return ShowsSizeMessage(); })) << session_.ScreenText();
    if (!keys.empty()) {
      session_.Send(keys);
      session_.Pump(Millis{200});
      ASSERT_TRUE(ShowsSizeMessage()) << "while small:\n" << session_.ScreenText();
    }
    session_.Resize(25, 80);
  }

  // After a shrink and a grow with nothing typed, the screen comes back as it was.
  void ExpectSameScreenAfterShrinkAndGrow() {
    const ScreenImage before = ScreenImage::Of(session_);
    ASSERT_NO_FATAL_FAILURE(ShrinkAndGrow(""));
    EXPECT_TRUE(session_.WaitFor([&] { return ScreenImage::Of(session_) == before; }))
        << "before:\n"
        << ::testing::PrintToString(before.rows) << "\nafter:\n"
        << session_.ScreenText();
  }

  TempDirectory dir_;
  PtySession session_;
};

TEST_F(ResizeE2eTest, WhileTypingTheScreenComesBackAndNoKeyIsLost) {
  StartProgram();
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
  session_.Send("ab\rcd");
  // The header, then the typed lines from row 4 with the mark behind the last one.
  const auto typed = [](const std::vector<std::string>& lines) {
    ExpectedScreen screen;
    screen.Row(1, kTitle).Row(2, kTypingStatus).Blank(3, 3);
    int row = kFirstTypedRow;
    for (const std::string& line : lines)
      screen.Row(row++, line);
    screen.Blank(row, 25).Cursor(row - 1, static_cast<int>(lines.back().size()));
    return screen;
  };
  ASSERT_TRUE(Shows(session_, typed({"ab", "cd_"})));
  ExpectSameScreenAfterShrinkAndGrow();

  ASSERT_NO_FATAL_FAILURE(ShrinkAndGrow("ef\rg"));
  ASSERT_TRUE(Shows(session_, typed({"ab", "cdef", "g_"})));
  EXPECT_TRUE(session_.cursor_visible());
  session_.Send("@");
  ASSERT_TRUE(Shows(session_, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 12\r\nab\r\ncdef\r\ng");
}

TEST_F(ResizeE2eTest, WhileViewingTheScreenComesBackAndNoKeyIsLost) {
  dir_.WriteFile(kTranscript, NumberedTranscript(30));
  StartProgram();
  session_.Send("L");
  ASSERT_TRUE(Shows(session_, ViewerWindow(kTitle, 10)));
  ExpectSameScreenAfterShrinkAndGrow();

  ASSERT_NO_FATAL_FAILURE(ShrinkAndGrow(keys::kUp));
  ASSERT_TRUE(Shows(session_, ViewerWindow(kTitle, 9)));
}

}  // namespace
}  // namespace testing_support
