// The real program's viewer on a transcript that another copy of the program writes while it
// is viewed: the lines written come into view as the written algorithm has them, E shows the
// new end.
#include <gtest/gtest.h>

#include <string>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

constexpr int kLines = 300;
constexpr int kWindowLines = 21;

// The viewer's window from line `first` on, under the title or the stop bar.
ExpectedScreen Window(int first, const char* title = kTitle) {
  return ViewerWindow(title, first);
}

::testing::AssertionResult ShowsWindow(PtySession& session, int first, const char* title = kTitle) {
  return Shows(session, Window(first, title));
}

TEST(ViewedWhileWrittenE2eTest, LinesAnotherCopyWritesComeIntoView) {
  TempDirectory dir;
  dir.WriteFile(kTranscript, NumberedTranscript(kLines));
  PtySession writer;
  PtySession viewer;
  for (PtySession* session : {&writer, &viewer}) {
    ASSERT_TRUE(session->Start(ProgramOptions({"--audio=none"}, {}, dir.path())))
        << session->error();
    ASSERT_TRUE(Shows(*session, ColourMenu()));
  }

  writer.Send("L");
  ASSERT_TRUE(ShowsWindow(writer, kLines - kWindowLines + 1));
  writer.Send("C");
  writer.Send("line 301\rline 302");
  ASSERT_TRUE(Shows(writer, ExpectedScreen().Row(2, kTypingStatus).Row(24, "line 302_")));

  viewer.Send("L");
  ASSERT_TRUE(ShowsWindow(viewer, 282)) << viewer.ScreenText();
  viewer.Send(keys::kUp);
  ASSERT_TRUE(ShowsWindow(viewer, 281)) << viewer.ScreenText();

  writer.Send("\rline 303");
  ASSERT_TRUE(Shows(writer, ExpectedScreen().Row(24, "line 303_")));
  // The window moves within the lines counted at the last page; E counts them afresh.
  viewer.Send(keys::kDown);
  ASSERT_TRUE(ShowsWindow(viewer, 282)) << viewer.ScreenText();
  viewer.Send(keys::kDown);
  ASSERT_TRUE(ShowsWindow(viewer, 282, kStopTitle)) << viewer.ScreenText();
  viewer.Send("E");
  ASSERT_TRUE(ShowsWindow(viewer, 283)) << viewer.ScreenText();
  viewer.Send(keys::kUp);
  ASSERT_TRUE(ShowsWindow(viewer, 282)) << viewer.ScreenText();

  writer.Send("@");
  ASSERT_TRUE(Shows(writer, ColourMenu()));
  viewer.Send("E");
  ASSERT_TRUE(ShowsWindow(viewer, 283)) << viewer.ScreenText();
  EXPECT_EQ(dir.ReadFile(kTranscript),
            NumberedTranscript(kLines) + "\r\nline 301\r\nline 302\r\nline 303");
  for (PtySession* session : {&writer, &viewer}) {
    session->Send(keys::kEsc);
    EXPECT_EQ(session->WaitExit(), Exited(0)) << session->ScreenText();
  }
}

}  // namespace
}  // namespace testing_support
