#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_options.h"
#include "support/pty_session.h"

namespace testing_support {

// The program's own texts as the user sees them.
inline constexpr const char* kTitle = "<< Scribomata >>";
inline constexpr const char* kStopTitle = "<< Scribomata >>       { STOP }";
inline constexpr const char* kMenuStatus = "Text color from 1 to 15, L to load, ESC to exit";
inline constexpr const char* kTypingStatus = "Press ALT+64 to save and reset, ESC to save and exit";
inline constexpr const char* kViewerStatus =
    "Press R to reset, C to append, ESC to exit, Up/Down to scroll";
inline constexpr const char* kTranscript = "PRINTCOL.TXT";

// What a step should leave on the screen: some rows (exactly, then blanks) and perhaps the
// cursor. The program may show intermediate states and a frame may arrive in pieces, so a
// step waits for all of it.
class ExpectedScreen {
 public:
  ExpectedScreen& Row(int row, const std::string& text) {
    rows_.push_back({row, Padded(text)});
    return *this;
  }
  ExpectedScreen& Blank(int first, int last) {
    for (int row = first; row <= last; ++row)
      Row(row, "");
    return *this;
  }
  ExpectedScreen& Cursor(int row, int column) {
    cursor_ = {row, column};
    return *this;
  }
  bool ShownBy(const PtySession& session) const {
    for (const auto& [row, text] : rows_) {
      if (session.RowText(row) != text)
        return false;
    }
    return !cursor_ ||
           (session.CursorRow() == cursor_->first && session.CursorColumn() == cursor_->second);
  }
  std::string Describe() const {
    std::string text;
    for (const auto& [row, line] : rows_)
      text += std::to_string(row) + "|" + line + "\n";
    if (cursor_) {
      text += "cursor " + std::to_string(cursor_->first) + "," + std::to_string(cursor_->second);
    }
    return text;
  }

 private:
  std::vector<std::pair<int, std::string>> rows_;
  std::optional<std::pair<int, int>> cursor_;
};

// A transcript in colour 12 of `lines` lines "line 1", "line 2", ...
inline std::string NumberedTranscript(int lines) {
  std::string bytes = "COLOR 12\r\n";
  for (int i = 1; i <= lines; ++i) {
    bytes += "line " + std::to_string(i);
    if (i < lines)
      bytes += "\r\n";
  }
  return bytes;
}

// The viewer on a numbered transcript: lines `first` to `first + 20` on rows 3 to 23.
inline ExpectedScreen ViewerWindow(const char* title, int first) {
  constexpr int kWindowLines = 21;
  ExpectedScreen screen;
  screen.Row(1, title).Row(2, kViewerStatus);
  for (int i = 0; i < kWindowLines; ++i)
    screen.Row(3 + i, "line " + std::to_string(first + i));
  screen.Blank(3 + kWindowLines, 24);
  return screen;
}

// The whole screen as the user sees it: every cell with its look, and the cursor.
struct ScreenImage {
  std::vector<std::string> rows;
  std::vector<ScreenCell> cells;
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_visible = false;

  static ScreenImage Of(const PtySession& session) {
    ScreenImage image;
    for (int row = 1; row <= session.rows(); ++row) {
      image.rows.push_back(session.RowText(row));
      for (int column = 1; column <= session.columns(); ++column) {
        ScreenCell cell = session.CellAt(row, column);
        // A plain blank shows no foreground: which one the terminal keeps there is unseen.
        if (cell.text == " " && !cell.reverse && !cell.underline) {
          cell.foreground = {};
          cell.bold = false;
          cell.blink = false;
        }
        image.cells.push_back(cell);
      }
    }
    image.cursor_row = session.CursorRow();
    image.cursor_column = session.CursorColumn();
    image.cursor_visible = session.cursor_visible();
    return image;
  }
  friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
};

// Waits until the session shows `image` again; the failure shows both.
inline ::testing::AssertionResult ShowsAgain(PtySession& session, const ScreenImage& image,
                                             Millis timeout = kDefaultTimeout) {
  if (session.WaitFor([&] { return ScreenImage::Of(session) == image; }, timeout))
    return ::testing::AssertionSuccess();
  const ScreenImage now = ScreenImage::Of(session);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "wanted:\n";
  for (const std::string& row : image.rows)
    failure << "|" << row << "\n";
  failure << "cursor " << image.cursor_row << "," << image.cursor_column
          << (image.cursor_visible ? "" : " hidden") << "\nshown:\n"
          << session.ScreenText() << "cursor " << now.cursor_row << "," << now.cursor_column
          << (now.cursor_visible ? "" : " hidden");
  if (now.rows == image.rows && now.cells != image.cells) {
    for (std::size_t i = 0; i < now.cells.size() && i < image.cells.size(); ++i) {
      if (!(now.cells[i] == image.cells[i])) {
        failure << "\nfirst cell that differs in its look: row "
                << i / static_cast<std::size_t>(session.columns()) + 1 << " column "
                << i % static_cast<std::size_t>(session.columns()) + 1;
        break;
      }
    }
  }
  return failure;
}

// Waits until the session shows `expected`; the failure tells what it showed instead.
inline ::testing::AssertionResult Shows(PtySession& session, const ExpectedScreen& expected,
                                        Millis timeout = kDefaultTimeout) {
  if (session.WaitFor([&] { return expected.ShownBy(session); }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected:\n"
                                       << expected.Describe() << "\nshown:\n"
                                       << session.ScreenText() << "cursor " << session.CursorRow()
                                       << "," << session.CursorColumn();
}

}  // namespace testing_support
