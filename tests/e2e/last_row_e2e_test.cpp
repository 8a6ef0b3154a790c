// The real program typing down to the last column of its print window's last row, on a
// terminal of 24 rows, whose bottom-right cell that is, and of 25, whose last row the
// program never draws: a character in the last cell of a terminal must not scroll it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_copy.h"
#include "e2e/program_options.h"
#include "e2e/terminal_types.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

// A clip of its header alone loads as nothing: the cues are silent and take no time, where
// those of twenty lines would take seconds.
constexpr std::size_t kClipHeaderBytes = 43;
constexpr int kFullRows = 25;
constexpr int kColumns = 80;

// A terminal type and the terminal's rows.
using LastRowCase = std::tuple<TerminalType, int>;

class LastRowOnEachTerminalTest : public ::testing::TestWithParam<LastRowCase> {
 protected:
  void SetUp() override { SkipWithoutTerminfoEntry(std::get<0>(GetParam())); }

  void StartProgram() {
    const std::filesystem::path program = CopyProgram(dir_.path() / "program");
    for (const char* clip : {kKeyClip, kReturnClip}) {
      dir_.WriteFile(std::string("program/") + clip, std::string(kClipHeaderBytes, '\0'));
    }
    PtyOptions options =
        OnTerminal(ProgramOptions({"--audio=none"}, {}, dir_.path()), std::get<0>(GetParam()));
    options.program = program.string();
    options.rows = std::get<1>(GetParam());
    ASSERT_TRUE(session_.Start(options)) << session_.error();
    shell_screen_ = ScreenImage::Of(session_);
    ASSERT_TRUE(Shows(session_, ColourMenu()));
  }

  TempDirectory dir_;
  PtySession session_;
  ScreenImage shell_screen_;
};

INSTANTIATE_TEST_SUITE_P(Terminals, LastRowOnEachTerminalTest,
                         ::testing::Combine(::testing::ValuesIn(kTerminalTypes),
                                            ::testing::Values(kLastPrintRow, kFullRows)),
                         [](const ::testing::TestParamInfo<LastRowCase>& info) {
                           const TerminalType& type = std::get<0>(info.param);
                           return TerminalTypeName({type, info.index}) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_rows";
                         });

TEST_P(LastRowOnEachTerminalTest, TheLastCellOfThePrintWindowScrollsNothing) {
  const int rows = std::get<1>(GetParam());
  const std::string full_row(kColumns - 1, 'x');
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  session_.Send("12");
  ASSERT_TRUE(Shows(session_, ExpectedScreen().Row(3, kColourPrompt)));

  // A line on each row from 4 to 23, then the last row up to the mark in column 80.
  std::string keys;
  ExpectedScreen typed;
  typed.Row(1, kTitle).Row(2, kTypingStatus).Blank(3, 3);
  for (int row = kFirstTypedRow; row < kLastPrintRow; ++row) {
    keys += "row " + std::to_string(row) + "\r";
    typed.Row(row, "row " + std::to_string(row));
  }
  keys += full_row;
  typed.Row(kLastPrintRow, full_row + "_").Blank(kLastPrintRow + 1, rows);
  session_.Send(keys);
  ASSERT_TRUE(Shows(session_, typed.Cursor(kLastPrintRow, kColumns)));

  // The next character fills the cell, and the mark behind it scrolls the print window,
  // with whatever stands on rows 1 and 2, by one row.
  session_.Send("y");
  ExpectedScreen scrolled;
  scrolled.Row(1, kTypingStatus).Blank(2, 2);
  for (int row = kFirstTypedRow; row < kLastPrintRow; ++row)
    scrolled.Row(row - 1, "row " + std::to_string(row));
  scrolled.Row(kLastPrintRow - 1, full_row + "y")
      .Row(kLastPrintRow, "_")
      .Blank(kLastPrintRow + 1, rows)
      .Cursor(kLastPrintRow, 1);
  ASSERT_TRUE(Shows(session_, scrolled));
  session_.Send("@");
  ASSERT_TRUE(Shows(session_, ColourMenu().Blank(3, rows)));
  session_.Send(keys::kEsc);
  ASSERT_EQ(session_.WaitExit(), Exited(0));
  ExpectTerminalGivenBack(session_, std::get<0>(GetParam()), shell_screen_);
}

}  // namespace
}  // namespace testing_support
