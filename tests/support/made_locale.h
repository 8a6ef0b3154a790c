#pragma once

// Locales of other character sets for the tests, made with localedef from a character map
// written here: a fresh system has no locale but "C" and "C.UTF-8", and no locale sources
// to build one from. Only LC_CTYPE matters; glibc converts with its own converter for the
// character set the map names, so the map needs only the characters a test types.
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct MappedCharacter {
  char32_t character;
  std::string bytes;
};

// The character map in localedef's form: ASCII, then `characters`.
inline std::string CharacterMap(const std::string& set_name, int longest,
                                const std::vector<MappedCharacter>& characters) {
  std::string map = "<code_set_name> " + set_name +
                    "\n<comment_char> %\n<escape_char> /\n<mb_cur_min> 1\n<mb_cur_max> " +
                    std::to_string(longest) + "\nCHARMAP\n";
  char line[64];
  const auto add = [&](char32_t character, const std::string& bytes) {
    std::snprintf(line, sizeof line, "<U%04X> ", static_cast<unsigned>(character));
    map += line;
    for (const char byte : bytes) {
      std::snprintf(line, sizeof line, "/x%02x", static_cast<unsigned char>(byte));
      map += line;
    }
    map += '\n';
  };
  for (char32_t ascii = 0; ascii < 0x80; ++ascii)
    add(ascii, std::string(1, static_cast<char>(ascii)));
  for (const MappedCharacter& mapped : characters)
    add(mapped.character, mapped.bytes);
  return map + "END CHARMAP\n";
}

// Makes the locale `name` in `directory` (for LOCPATH) from the character map; false when
// localedef failed, with what it said in `error`.
inline bool MakeLocale(const std::filesystem::path& directory, const std::string& name,
                       const std::string& character_map, std::string* error) {
  const std::filesystem::path map_file = directory / (name + ".charmap");
  const std::filesystem::path source_file = directory / (name + ".source");
  const std::filesystem::path log_file = directory / (name + ".log");
  std::ofstream(map_file) << character_map;
  std::ofstream(source_file) << "LC_CTYPE\nEND LC_CTYPE\n";
  const std::string output = (directory / name).string();
  const pid_t child = fork();
  if (child == 0) {
    std::FILE* log = std::freopen(log_file.c_str(), "w", stderr);
    if (log == nullptr || dup2(fileno(log), STDOUT_FILENO) < 0)
      _exit(127);
    // -c: the categories left out are no reason to refuse.
    execlp("localedef", "localedef", "-c", "-i", source_file.c_str(), "-f", map_file.c_str(),
           output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child ||
      !std::filesystem::exists(directory / name / "LC_CTYPE")) {
    std::ifstream log(log_file);
    *error = "localedef made no " + name + " (status " + std::to_string(status) +
             "): " + std::string(std::istreambuf_iterator<char>(log), {});
    return false;
  }
  return true;
}

// Makes a locale the process's LC_CTYPE, as setlocale(LC_CTYPE, "") does for the user's,
// for the life of the object: one made in `directory`, or the system's when that is empty.
class GlobalCharacterLocale {
 public:
  GlobalCharacterLocale(const std::filesystem::path& directory, const std::string& name)
      : previous_(setlocale(LC_CTYPE, nullptr)) {
    const char* path = std::getenv("LOCPATH");
    if (path != nullptr)
      previous_path_ = path;
    if (!directory.empty())
      setenv("LOCPATH", directory.c_str(), 1);
    set_ = setlocale(LC_CTYPE, name.c_str()) != nullptr;
  }
  ~GlobalCharacterLocale() {
    setlocale(LC_CTYPE, previous_.c_str());
    if (previous_path_) {
      setenv("LOCPATH", previous_path_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
  }
  GlobalCharacterLocale(const GlobalCharacterLocale&) = delete;
  GlobalCharacterLocale& operator=(const GlobalCharacterLocale&) = delete;

  bool set() const { return set_; }

 private:
  std::string previous_;
  std::optional<std::string> previous_path_;
  bool set_ = false;
};

}  // namespace testing_support
