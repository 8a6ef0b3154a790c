// The real program in a terminal that is too small for a while: it says so, keeps the keys
// typed meanwhile, and shows the same screen once the terminal is large enough again; on a
// terminal of 80 x 24 it shows all but the row below its print window.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "e2e/terminal_types.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

constexpr const char* kSizeMessage =
    "Scribomata needs a terminal of at least 80 x 24; please enlarge it";
constexpr int kSmallRows = 20;
constexpr int kSmallColumns = 60;
constexpr int kFullRows = 25;
constexpr int kColumns = 80;

class ResizeE2eTest : public ::testing::Test {
 protected:
  void StartProgram() {
    ASSERT_TRUE(
        session_.Start(OnTerminal(ProgramOptions({"--audio=none"}, {}, dir_.path()), terminal_)))
        << session_.error();
    shell_screen_ = ScreenImage::Of(session_);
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

  // Gives the terminal a size too small for the screen, and sends `keys` while it is.
  void ShrinkTo(int rows, int columns, std::string_view keys) {
    session_.Resize(rows, columns);
    ASSERT_TRUE(session_.WaitFor([&] { return ShowsSizeMessage(); }))
        << rows << " x " << columns << ":\n"
        << session_.ScreenText();
    if (!keys.empty()) {
      session_.Send(keys);
      session_.Pump(Millis{200});
      ASSERT_TRUE(ShowsSizeMessage()) << "while small:\n" << session_.ScreenText();
    }
  }

  // Shrinks the terminal, sends `keys` while it is small, and grows it again.
  void ShrinkAndGrow(std::string_view keys) {
    ASSERT_NO_FATAL_FAILURE(ShrinkTo(kSmallRows, kSmallColumns, keys));
    session_.Resize(kFullRows, kColumns);
  }

  // After a shrink and a grow with nothing typed, the screen comes back as it was.
  void ExpectSameScreenAfterShrinkAndGrow() {
    const ScreenImage before = ScreenImage::Of(session_);
    ASSERT_NO_FATAL_FAILURE(ShrinkAndGrow(""));
    EXPECT_TRUE(ShowsAgain(session_, before));
  }

  TerminalType terminal_ = kDefaultTerminal;
  TempDirectory dir_;
  PtySession session_;
  ScreenImage shell_screen_;
};

class ResizeOnEachTerminalTest : public ResizeE2eTest,
                                 public ::testing::WithParamInterface<TerminalType> {
 protected:
  void SetUp() override {
    terminal_ = GetParam();
    SkipWithoutTerminfoEntry(terminal_);
  }
};

INSTANTIATE_TEST_SUITE_P(Terminals, ResizeOnEachTerminalTest, ::testing::ValuesIn(kTerminalTypes),
                         TerminalTypeName);

TEST_P(ResizeOnEachTerminalTest, WhileTypingTheScreenComesBackAndNoKeyIsLost) {
  StartProgram();
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));
  session_.Send("ab\rcd");
  // The header, then the typed lines from row 4 with the mark behind the last one, and
  // blanks down to the terminal's last row.
  const auto typed = [&](const std::vector<std::string>& lines) {
    ExpectedScreen screen;
    screen.Row(1, kTitle).Row(2, kTypingStatus).Blank(3, 3);
    int row = kFirstTypedRow;
    for (const std::string& line : lines)
      screen.Row(row++, line);
    screen.Blank(row, session_.rows()).Cursor(row - 1, static_cast<int>(lines.back().size()));
    return screen;
  };
  ASSERT_TRUE(Shows(session_, typed({"ab", "cd_"})));
  ExpectSameScreenAfterShrinkAndGrow();

  ASSERT_NO_FATAL_FAILURE(ShrinkAndGrow("ef\rg"));
  ASSERT_TRUE(Shows(session_, typed({"ab", "cdef", "g_"})));
  EXPECT_TRUE(session_.cursor_visible());

  // A column short, then a row short of 80 x 24; at 80 x 24 all but the hidden row 25.
  ASSERT_NO_FATAL_FAILURE(ShrinkTo(kFullRows, kColumns - 1, "h"));
  ASSERT_NO_FATAL_FAILURE(ShrinkTo(kLastPrintRow - 1, kColumns, "\ri"));
  session_.Resize(kLastPrintRow, kColumns);
  ASSERT_TRUE(Shows(session_, typed({"ab", "cdef", "gh", "i_"})));
  EXPECT_TRUE(session_.cursor_visible());
  session_.Send("j");
  ASSERT_TRUE(Shows(session_, typed({"ab", "cdef", "gh", "ij_"})));

  session_.Resize(kFullRows, kColumns);
  ASSERT_TRUE(Shows(session_, typed({"ab", "cdef", "gh", "ij_"})));
  session_.Send("@");
  ASSERT_TRUE(Shows(session_, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir_.ReadFile(kTranscript), "COLOR 12\r\nab\r\ncdef\r\ngh\r\nij");
  session_.Send(keys::kEsc);
  ASSERT_EQ(session_.WaitExit(), Exited(0));
  ExpectTerminalGivenBack(session_, terminal_, shell_screen_);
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
