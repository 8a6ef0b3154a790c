#include "host/common/last_words.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_frame.h"
#include "support/headless_host.h"

namespace host {
namespace {

class LastWordsTest : public ::testing::Test {
 protected:
  LastWordsTest() { frame_.taken_over = true; }

  testing_support::RecordingDisplay shown_;
  LastWords words_{shown_};
  FakeFrame frame_;
};

TEST_F(LastWordsTest, PassesEverythingOnToTheDisplay) {
  words_.Changed(frame_);
  words_.Present(frame_);
  words_.Beep();
  EXPECT_EQ(shown_.changes, 1);
  EXPECT_EQ(shown_.presents, 1);
  EXPECT_EQ(shown_.beeps, 1);
}

// Only what changed after the wait, and of it only the rows that show something.
TEST_F(LastWordsTest, AreTheRowsPrintedSinceTheLastWaitForAKey) {
  frame_.PutText(1, 1, "<< title >>");
  frame_.PutText(4, 1, "a");
  words_.Changed(frame_);
  words_.KeyAwaited();
  frame_.PutText(4, 2, "bThis program only supports DMA Channels 0-3.");
  frame_.PutText(6, 1, "\x01 done");
  frame_.PutText(5, 1, "x");
  frame_.PutText(5, 1, " ");    // back to what it was
  frame_.Put(7, 1, ' ', 0x17);  // blank in another colour: nothing to read
  words_.Changed(frame_);
  EXPECT_EQ(words_.Lines(true),
            "abThis program only supports DMA Channels 0-3.\n\xe2\x98\xba done\n");
  EXPECT_EQ(words_.Lines(false), "abThis program only supports DMA Channels 0-3.\no done\n");
}

TEST_F(LastWordsTest, AClearedScreenLeavesNone) {
  frame_.PutText(1, 1, "<< title >>");
  frame_.PutText(24, 1, "text");
  words_.Present(frame_);
  words_.KeyAwaited();
  frame_.PutText(1, 1, std::string(kScreenColumns, ' '));
  frame_.PutText(24, 1, std::string(kScreenColumns, ' '));
  words_.Changed(frame_);
  EXPECT_EQ(words_.Lines(true), "");
}

TEST_F(LastWordsTest, WithoutAWaitEveryRowShownCounts) {
  frame_.PutText(2, 1, "message");
  words_.Changed(frame_);
  EXPECT_EQ(words_.Lines(true), "message\n");
}

// Before the whole screen is taken every row goes out as a plain line anyway on a
// terminal; a window shows those rows only on its screen.
TEST_F(LastWordsTest, NoneBeforeTheScreenIsTakenButTheWindowsUnseenRows) {
  frame_.taken_over = false;
  words_.KeyAwaited();
  frame_.PutText(2, 1, "DSP failed to reset");
  words_.Changed(frame_);
  EXPECT_EQ(words_.Lines(true), "");
  EXPECT_EQ(words_.UnseenLines(true), "DSP failed to reset\n");
}

TEST_F(LastWordsTest, NoneOnceTheModelIsForgotten) {
  frame_.PutText(2, 1, "message");
  words_.Changed(frame_);
  words_.Forget();
  EXPECT_EQ(words_.Lines(true), "");
  EXPECT_EQ(words_.UnseenLines(true), "");
}

}  // namespace
}  // namespace host
