/*
 * Loads clip files of many sizes and kinds and checks what LoadClip leaves behind: its result,
 * ClipLength, the clip buffer, the screen and the open files. The fixture first fills the length
 * and the buffer with known values, so a load that fails can be shown to have touched neither. A
 * load that succeeds returns -1, copies the file from offset 43 on and fills the rest of the
 * buffer with zeros. ClipLength is then one less than the number of bytes copied. The later tests
 * change files between loads to show that nothing is remembered from the load before.
 */
#include "sound/clip.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sound_fixture.h"
#include "support/shim/file_calls.h"

namespace sound {
namespace {

namespace fs = std::filesystem;
using testing_support::ClipBytes;

// This differs from the lengths that the loads in these tests produce, so finding it afterwards
// means that ClipLength was not written.
constexpr std::int32_t kUnchangedLength = 12345;
// A value other than zero, so that untouched bytes can be told from the zero fill of a successful
// load.
constexpr std::uint8_t kOldBufferByte = 0xA5;

class LoadClipTest : public testing_support::SoundFixture {
 protected:
  LoadClipTest() {
    rt_.vars.ClipLength = kUnchangedLength;
    FillClipBuffer(kOldBufferByte);
  }

  // The name is appended without a separator, so ProgramDir has to end with one.
  std::string PathOf(const std::string& name) const { return rt_.vars.ProgramDir + name; }
};

// A result of -1 stands for a loaded clip and 0 for a failure. Only the empty file also prints the
// message.
struct ClipCase {
  const char* label;
  std::string contents;
  bool read_only;
  int result;
  std::int32_t clip_length;  // kUnchangedLength: left as it was
  bool message;
};

// ClipLength is the file size less 44: 100 bytes give 56. At 43 bytes nothing lies at offset 43
// and the load fails; at 44 there is one byte and the length is 0. 32810 bytes fill the buffer
// exactly, and longer files are cut to the same 32766. The contents are not examined, so plain
// text of 64 bytes loads with length 20.
std::vector<ClipCase> ClipCases() {
  return {
      {"Empty", "", false, 0, kUnchangedLength, true},
      {"OneByte", ClipBytes(1), false, 0, kUnchangedLength, false},
      {"TwoBytes", ClipBytes(2), false, 0, kUnchangedLength, false},
      {"FortyTwoBytes", ClipBytes(42), false, 0, kUnchangedLength, false},
      {"FortyThreeBytes", ClipBytes(43), false, 0, kUnchangedLength, false},
      {"HeaderOnly", ClipBytes(44), false, -1, 0, false},
      {"FortyFiveBytes", ClipBytes(45), false, -1, 1, false},
      {"HundredBytes", ClipBytes(100), false, -1, 56, false},
      {"FillsTheBuffer", ClipBytes(32810), false, -1, 32766, false},
      {"OneByteTooMany", ClipBytes(32811), false, -1, 32766, false},
      {"FarTooLong", ClipBytes(40000), false, -1, 32766, false},
      {"ReadOnly", ClipBytes(100), true, -1, 56, false},
      {"NotAWav", "Dear diary, this text is no sound at all, but it is long enough.", false, -1, 20,
       false},
  };
}

class LoadClipSizeTest : public LoadClipTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(LoadClipSizeTest, LoadsTheBytesFromOffsetFortyThree) {
  const ClipCase& c = GetParam();
  dir_.WriteFile("CLIP.WAV", c.contents);
  if (c.read_only) {
    // Replaces the permissions with read access alone, so a load that asked for write access could
    // be refused.
    std::filesystem::permissions(dir_.path() / "CLIP.WAV", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
  }

  EXPECT_EQ(LoadClip(rt_, PathOf("CLIP.WAV")), c.result);
  EXPECT_EQ(rt_.vars.ClipLength, c.clip_length);
  EXPECT_EQ(ScreenShows("Non-existant file!"), c.message);
  EXPECT_FALSE(rt_.files.IsOpen(1)) << "the clip file is always closed";

  const std::vector<std::uint8_t> buffer = ClipBufferBytes();
  std::vector<std::uint8_t> expected(buffer.size(), kOldBufferByte);
  // Kept inside this branch because substr throws when the contents are shorter than 43 bytes.
  // After a failed load the buffer must still hold the old bytes throughout.
  if (c.result != 0) {
    // The playable bytes, then zero fill up to the end of the buffer.
    std::fill(expected.begin(), expected.end(), 0);
    // substr stops at the end of the contents or at the size of the buffer, whichever comes first:
    // 45 bytes leave two, at offsets 43 and 44, and ClipLength is 1.
    const std::string playable = c.contents.substr(43, buffer.size());
    std::copy(playable.begin(), playable.end(), expected.begin());
    EXPECT_EQ(playable.size(), static_cast<std::size_t>(c.clip_length) + 1);
  }
  EXPECT_EQ(buffer, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoadClipSizeTest, ::testing::ValuesIn(ClipCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LoadClipTest, MissingClipFailsSilentlyAndCreatesNoFile) {
  EXPECT_EQ(LoadClip(rt_, PathOf("101.wav")), 0);
  // Opening for reading and writing could create the missing file, so its absence is checked as
  // well.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "101.wav"));
  EXPECT_EQ(rt_.vars.ClipLength, kUnchangedLength);
  EXPECT_EQ(ClipBufferBytes(),
            std::vector<std::uint8_t>(services::kClipBufferSize, kOldBufferByte));
  // The whole screen is compared with blanks, so a message in any place and of any wording would
  // show.
  EXPECT_EQ(ScreenText(), std::string(static_cast<std::size_t>(services::Screen::kRows) *
                                          services::Screen::kColumns,
                                      ' '));
}

TEST_F(LoadClipTest, ClipInAMissingDirectoryFailsSilently) {
  EXPECT_EQ(LoadClip(rt_, PathOf("NOWHERE\\101.wav")), 0);
  EXPECT_EQ(rt_.vars.ClipLength, kUnchangedLength);
  EXPECT_FALSE(ScreenShows("Non-existant"));
}

// A device is no clip: /dev/null would read as an empty clip with its message, /dev/zero
// as 32,767 bytes of silence.
TEST_F(LoadClipTest, ClipThatIsADeviceFailsSilently) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    // On the first round there is nothing to remove, which is no error; on the second the old link
    // has to go before a new one can take its name.
    std::filesystem::remove(dir_.path() / "101.wav");
    std::filesystem::create_symlink(device, dir_.path() / "101.wav");
    EXPECT_EQ(LoadClip(rt_, PathOf("101.wav")), 0) << device;
    EXPECT_EQ(rt_.vars.ClipLength, kUnchangedLength) << device;
    EXPECT_FALSE(ScreenShows("Non-existant")) << device;
    EXPECT_FALSE(rt_.files.IsOpen(1)) << device;
  }
  EXPECT_EQ(ClipBufferBytes(),
            std::vector<std::uint8_t>(services::kClipBufferSize, kOldBufferByte));
}

TEST_F(LoadClipTest, EmptyClipPrintsItsMessageAtEveryLoad) {
  dir_.WriteFile("101.wav", "");
  EXPECT_EQ(LoadClip(rt_, PathOf("101.wav")), 0);
  EXPECT_EQ(LoadClip(rt_, PathOf("101.wav")), 0);
  // Both messages are still there, on rows of their own, so the second load printed again and each
  // message ended its line.
  EXPECT_EQ(rt_.screen.RowText(1).substr(0, 18), "Non-existant file!");
  EXPECT_EQ(rt_.screen.RowText(2).substr(0, 18), "Non-existant file!");
  EXPECT_EQ(rt_.screen.CursorRow(), 3);
  EXPECT_EQ(rt_.screen.CursorColumn(), 1);
}

TEST_F(LoadClipTest, UsesTheFirstFreeNumberAndLeavesOtherFilesOpen) {
  dir_.WriteFile("PRINTCOL.TXT", "COLOR 7\r\n");
  // Takes file number 1, so the load has to use 2. Afterwards 2 must be free again and 1 still
  // open.
  rt_.files.OpenFile("PRINTCOL.TXT", 1, services::FileMode::kAppend);
  dir_.WriteFile("101.wav", ClipBytes(100));

  EXPECT_EQ(LoadClip(rt_, PathOf("101.wav")), -1);
  EXPECT_TRUE(rt_.files.IsOpen(1));
  EXPECT_FALSE(rt_.files.IsOpen(2));
  EXPECT_EQ(rt_.files.FreeFileNumber(), 2);
  rt_.files.CloseFile(1);
}

TEST_F(LoadClipTest, ClipReplacedOnDiskIsReadAgain) {
  dir_.WriteFile("101.wav", ClipBytes(100));
  ASSERT_EQ(LoadClip(rt_, PathOf("101.wav")), -1);
  // The second clip is shorter on purpose: 60 bytes give 17 to play, where the first gave 57. The
  // 40 bytes between must be zero and not left over from the first clip.
  const std::string second(60, 'x');
  dir_.WriteFile("101.wav", second);
  ASSERT_EQ(LoadClip(rt_, PathOf("101.wav")), -1);

  EXPECT_EQ(rt_.vars.ClipLength, 16);
  std::vector<std::uint8_t> expected(services::kClipBufferSize, 0);
  std::fill_n(expected.begin(), 17, static_cast<std::uint8_t>('x'));
  EXPECT_EQ(ClipBufferBytes(), expected);
}

// What a cue costs the file system: one open, for reading, and one read; the name is looked
// up by the open alone.
TEST_F(LoadClipTest, LoadOpensTheClipOnceForReadingAndLooksNothingUpBesides) {
  dir_.WriteFile("101.wav", ClipBytes(100));
  // Set up after the clip is written, so that the calls of WriteFile are not counted.
  const testing_support::file_calls::ScopedCallCount count;
  ASSERT_EQ(LoadClip(rt_, PathOf("101.wav")), -1);
  EXPECT_EQ(count.counts().opens, 1);
  EXPECT_EQ(count.counts().opens_for_writing, 0);
  EXPECT_EQ(count.counts().path_lookups, 0);
  EXPECT_EQ(count.counts().directory_reads, 0);
  EXPECT_EQ(count.counts().positioned_reads, 1);
}

// Each load finds the clip afresh: whatever stands under its name at the cue is played.
TEST_F(LoadClipTest, ClipReplacedBetweenLoadsIsTheOnePlayed) {
  struct Step {
    const char* what;
    std::function<void()> change;
    char byte;  // every byte of the clip that the step leaves
  };
  // Fifty bytes give a ClipLength of 50 - 44 = 6 in every step, so the steps differ only in the
  // byte that is played.
  const auto clip = [](char byte) { return std::string(50, byte); };
  const fs::path folder = dir_.path();
  // The steps build on one another, so their order matters. 101.WAV from the third step stays on
  // disk: the fourth shows that the name exactly as written is preferred to it, and the last that
  // it is found again once that name is gone.
  const std::vector<Step> steps = {
      {"first", [&] { dir_.WriteFile("101.wav", clip('a')); }, 'a'},
      {"a new file renamed over it",
       [&] {
         dir_.WriteFile("new.wav", clip('b'));
         // The rename puts a different file under the name, so a load that had kept the first one
         // open would still read 'a'.
         fs::rename(folder / "new.wav", folder / "101.wav");
       },
       'b'},
      {"only a name in another case left",
       [&] {
         fs::remove(folder / "101.wav");
         dir_.WriteFile("101.WAV", clip('c'));
       },
       'c'},
      {"the name as written made beside it", [&] { dir_.WriteFile("101.wav", clip('d')); }, 'd'},
      {"the name as written gone again", [&] { fs::remove(folder / "101.wav"); }, 'c'},
  };
  for (const Step& step : steps) {
    step.change();
    ASSERT_EQ(LoadClip(rt_, PathOf("101.wav")), -1) << step.what;
    EXPECT_EQ(rt_.vars.ClipLength, 6) << step.what;
    EXPECT_EQ(ClipBufferBytes()[0], static_cast<std::uint8_t>(step.byte)) << step.what;
  }
}

TEST_F(LoadClipTest, FailedLoadKeepsTheClipLoadedLast) {
  const std::string first = ClipBytes(100);
  dir_.WriteFile("101.wav", first);
  ASSERT_EQ(LoadClip(rt_, PathOf("101.wav")), -1);
  // Ten bytes end before offset 43, so this load fails after the file has been found and opened.
  // The length 56 and the 57 bytes of the first clip must survive that.
  dir_.WriteFile("102.wav", ClipBytes(10));
  EXPECT_EQ(LoadClip(rt_, PathOf("102.wav")), 0);

  EXPECT_EQ(rt_.vars.ClipLength, 56);
  std::vector<std::uint8_t> expected(services::kClipBufferSize, 0);
  std::copy(first.begin() + 43, first.end(), expected.begin());
  EXPECT_EQ(ClipBufferBytes(), expected);
}

}  // namespace
}  // namespace sound
