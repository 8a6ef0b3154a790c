/*
 * Gives tests a private, runnable copy of the built program with its clips, or the bytes of one
 * clip as built. Both start from SCRIBOMATA_BINARY, the path compiled in by the build; the clips
 * must lie beside that file.
 */
#include "e2e/program_copy.h"

#include <fstream>
#include <iterator>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kEveryoneRuns = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;

fs::path BuiltProgram() {
  return fs::path(SCRIBOMATA_BINARY);
}

}  // namespace

fs::path CopyProgram(const fs::path& directory) {
  fs::create_directories(directory);
  fs::permissions(directory, kEveryoneRuns);
  fs::path copy = directory / BuiltProgram().filename();
  fs::copy_file(BuiltProgram(), copy, fs::copy_options::overwrite_existing);
  // Replaces the mode rather than adding to it, so the copy is 0755 whatever mode the built file
  // has.
  fs::permissions(copy, kEveryoneRuns);
  for (const char* clip : {kKeyClip, kReturnClip}) {
    fs::copy_file(BuiltProgram().parent_path() / clip, directory / clip,
                  fs::copy_options::overwrite_existing);
    fs::permissions(directory / clip, fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
  }
  return copy;
}

// A clip that cannot be opened comes back as an empty string, with no error.
std::string ShippedClip(const std::string& name) {
  std::ifstream in(BuiltProgram().parent_path() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
