// Clips of random bytes and random sizes, one after the other in one run: every cue plays
// exactly its own file's bytes from offset 43, at most a full ClipBuffer of them, or is
// skipped as an empty or too short file is.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/playback.h"
#include "sound_fixture.h"

namespace sound {
namespace {

constexpr std::size_t kFirstPlayedOffset = 43;
constexpr std::size_t kMaxPlayedBytes = services::kClipBufferSize;
constexpr std::size_t kMegabyte = 1 << 20;
constexpr std::uint32_t kSeed = 20'261'223;
constexpr int kDrawsPerClass = 6;

std::size_t Draw(std::mt19937& random, std::size_t lowest, std::size_t highest) {
  return std::uniform_int_distribution<std::size_t>(lowest, highest)(random);
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(Draw(random, 0, 255));
  return bytes;
}

// Sizes of every class, shuffled so that short clips follow long ones: empty, shorter than
// a header, playable whole, cut to the buffer, and far too long.
std::vector<std::size_t> ClipSizes(std::mt19937& random) {
  std::vector<std::size_t> sizes = {0, 44, 32'810, 32'811, kMegabyte};
  for (int i = 0; i < kDrawsPerClass; ++i) {
    sizes.push_back(Draw(random, 1, kFirstPlayedOffset));
    sizes.push_back(Draw(random, 45, 32'809));
    sizes.push_back(Draw(random, 32'812, kMegabyte));
  }
  std::shuffle(sizes.begin(), sizes.end(), random);
  return sizes;
}

using RandomClipTest = testing_support::SoundFixture;

TEST_F(RandomClipTest, EveryCuePlaysExactlyItsOwnFilesBytes) {
  std::mt19937 random(kSeed);
  for (const std::size_t size : ClipSizes(random)) {
    SCOPED_TRACE("a clip of " + std::to_string(size) + " bytes");
    const std::string clip = RandomBytes(random, size);
    dir_.WriteFile("101.wav", clip);
    rt_.screen.ClearScreen();
    audio_.samples.clear();
    trace_.clear();
    const std::int32_t length_before = rt_.vars.ClipLength;

    PlayKeyCue(rt_);

    const std::string played(audio_.samples.begin(), audio_.samples.end());
    if (size > kFirstPlayedOffset) {
      const std::string expected = clip.substr(kFirstPlayedOffset, kMaxPlayedBytes);
      EXPECT_EQ(played.size(), expected.size());
      EXPECT_TRUE(played == expected) << "the played bytes differ from the file's";
      EXPECT_EQ(rt_.vars.ClipLength, static_cast<std::int32_t>(expected.size()) - 1);
    } else {
      EXPECT_TRUE(played.empty());
      EXPECT_TRUE(trace_.empty()) << "a clip that does not load touches no port";
      EXPECT_EQ(rt_.vars.ClipLength, length_before);
    }
    EXPECT_EQ(ScreenShows("Non-existant file!"), size == 0);
    EXPECT_FALSE(rt_.files.IsOpen(1));
  }
}

// Beyond what a 32-bit length can hold; sparse, so that it costs no disk. Its length taken
// modulo 2^32 would be a 45-byte file.
TEST_F(RandomClipTest, ClipBeyondFourGigabytesPlaysItsFirstBytes) {
  constexpr std::uintmax_t kHugeSize = (std::uintmax_t{1} << 32) + 45;
  std::mt19937 random(kSeed);
  const std::string start = RandomBytes(random, kFirstPlayedOffset + kMaxPlayedBytes);
  dir_.WriteFile("101.wav", start);
  std::filesystem::resize_file(dir_.path() / "101.wav", kHugeSize);

  PlayKeyCue(rt_);

  const std::string played(audio_.samples.begin(), audio_.samples.end());
  EXPECT_EQ(played.size(), kMaxPlayedBytes);
  EXPECT_TRUE(played == start.substr(kFirstPlayedOffset)) << "the played bytes differ";
  EXPECT_EQ(rt_.vars.ClipLength, static_cast<std::int32_t>(kMaxPlayedBytes) - 1);
}

}  // namespace
}  // namespace sound
