// The real program reading characters: in a terminal whose locale is not UTF-8 the keys are
// read in the locale's character set, and the transcript gets their code page 437 codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected_screen.h"
#include "e2e/fault_support.h"
#include "e2e/program_options.h"
#include "support/headless_host.h"
#include "support/made_locale.h"
#include "support/pty_session.h"

namespace testing_support {
namespace {

TEST(LocaleE2eTest, Latin1KeysAreTypedAsTheirCharacters) {
  TempDirectory dir;
  const std::filesystem::path locales = dir.path() / "locales";
  std::filesystem::create_directory(locales);
  std::string error;
  ASSERT_TRUE(MakeLocale(locales, "latin1", "ISO-8859-1", 1, Latin1Characters(), &error)) << error;
  PtySession session;
  ASSERT_TRUE(session.Start(
      ProgramOptions({"--audio=none"},
                     {"LOCPATH=" + locales.string(), "LANG=latin1", "LC_ALL=latin1"}, dir.path())))
      << session.error();
  ASSERT_TRUE(Shows(session, ColourMenu()));

  session.Send("7");
  ASSERT_TRUE(Shows(session, ExpectedScreen().Row(3, "Color 7. Write a text to continue.")));
  // e acute and C cedilla, one byte each.
  session.Send("\xe9\xc7@");
  ASSERT_TRUE(Shows(session, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir.ReadFile(kTranscript), "COLOR 7\r\n\x82\x80");
  session.Send(keys::kEsc);
  EXPECT_EQ(session.WaitExit(), Exited(0));
}

// The bytes of a character may come apart, as over a slow link, by more than an Esc waits
// for what follows: the character is typed all the same.
TEST(LocaleE2eTest, ACharacterSplitByAPauseIsTyped) {
  constexpr Millis kPause{60};
  TempDirectory dir;
  PtySession session;
  ASSERT_TRUE(session.Start(ProgramOptions({"--audio=none"}, {}, dir.path()))) << session.error();
  ASSERT_TRUE(Shows(session, ColourMenu()));

  session.Send("7");
  ASSERT_TRUE(Shows(session, ExpectedScreen().Row(3, "Color 7. Write a text to continue.")));
  // e acute in UTF-8, its two bytes in two writes.
  session.Send("x\xc3");
  session.Pump(kPause);
  session.Send("\xa9@");
  ASSERT_TRUE(Shows(session, ColourMenu().Blank(3, kLastPrintRow)));
  EXPECT_EQ(dir.ReadFile(kTranscript), "COLOR 7\r\nx\x82");
  session.Send(keys::kEsc);
  EXPECT_EQ(session.WaitExit(), Exited(0));
}

}  // namespace
}  // namespace testing_support
