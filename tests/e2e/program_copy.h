#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

inline constexpr const char* kKeyClip = "101.wav";
inline constexpr const char* kReturnClip = "102.wav";

// The built program and its two clips copied into `directory` (created), where a test may
// spoil a clip without touching the build: the program finds its clips beside itself. The
// directory and the copy can be read and run by every user (the directories above are the
// caller's). Returns the copy.
std::filesystem::path CopyProgram(const std::filesystem::path& directory);

// A clip as the build ships it.
std::string ShippedClip(const std::string& name);

}  // namespace testing_support
