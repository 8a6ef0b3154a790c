#pragma once

// Locales of other character sets for the tests, made with localedef from a character map
// and character classes written here: a fresh system has no locale but "C" and "C.UTF-8",
// and no locale sources to build one from. Only LC_CTYPE is made. glibc converts with its
// own converter for the character set the map names, so the map needs only the characters
// a test types.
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

inline std::string CharacterName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "<U%04X>", static_cast<unsigned>(character));
  return name;
}

// The character map in localedef's form: ASCII, then `characters`.
inline std::string CharacterMap(const std::string& set_name, int longest,
                                const std::vector<MappedCharacter>& characters) {
  std::string map = "<code_set_name> " + set_name +
                    "\n<comment_char> %\n<escape_char> /\n<mb_cur_min> 1\n<mb_cur_max> " +
                    std::to_string(longest) + "\nCHARMAP\n";
  const auto add = [&](char32_t character, const std::string& bytes) {
    map += CharacterName(character) + " ";
    char byte_text[8];
    for (const char byte : bytes) {
      std::snprintf(byte_text, sizeof byte_text, "/x%02x", static_cast<unsigned char>(byte));
      map += byte_text;
    }
    map += '\n';
  };
  for (char32_t ascii = 0; ascii < 0x80; ++ascii)
    add(ascii, std::string(1, static_cast<char>(ascii)));
  for (const MappedCharacter& mapped : characters)
    add(mapped.character, mapped.bytes);
  return map + "END CHARMAP\n";
}

// The character classes, as a terminal's library reads them to tell what it may print:
// those of ASCII, and `characters` printable but for the C1 controls.
inline std::string CharacterTypes(const std::vector<MappedCharacter>& characters) {
  constexpr char32_t kFirstC1 = 0x80;
  constexpr char32_t kLastC1 = 0x9F;
  constexpr char32_t kCaseOffset = 'a' - 'A';
  std::string printable;
  std::string controls;
  for (const MappedCharacter& mapped : characters) {
    const bool c1 = mapped.character >= kFirstC1 && mapped.character <= kLastC1;
    (c1 ? controls : printable) += ";" + CharacterName(mapped.character);
  }
  std::string upper_of;
  std::string lower_of;
  for (char32_t letter = 'a'; letter <= 'z'; ++letter) {
    const std::string sign = letter == 'a' ? "" : ";";
    upper_of +=
        sign + "(" + CharacterName(letter) + "," + CharacterName(letter - kCaseOffset) + ")";
    lower_of +=
        sign + "(" + CharacterName(letter - kCaseOffset) + "," + CharacterName(letter) + ")";
  }
  return "LC_CTYPE\n"
         "upper <U0041>..<U005A>\n"
         "lower <U0061>..<U007A>\n"
         "alpha <U0041>..<U005A>;<U0061>..<U007A>\n"
         "digit <U0030>..<U0039>\n"
         "xdigit <U0030>..<U0039>;<U0041>..<U0046>;<U0061>..<U0066>\n"
         "space <U0020>;<U0009>..<U000D>\n"
         "blank <U0020>;<U0009>\n"
         "cntrl <U0000>..<U001F>;<U007F>" +
         controls +
         "\n"
         "punct <U0021>..<U002F>;<U003A>..<U0040>;<U005B>..<U0060>;<U007B>..<U007E>" +
         printable + "\ngraph <U0021>..<U007E>" + printable + "\nprint <U0020>..<U007E>" +
         printable + "\ntoupper " + upper_of + "\ntolower " + lower_of + "\nEND LC_CTYPE\n";
}

// The characters 0x80 to 0xFF of ISO-8859-1, each its own byte.
inline std::vector<MappedCharacter> Latin1Characters() {
  std::vector<MappedCharacter> characters;
  for (char32_t c = 0x80; c <= 0xFF; ++c)
    characters.push_back({c, std::string(1, static_cast<char>(c))});
  return characters;
}

// Makes the locale `name` in `directory` (for LOCPATH): the character set `set_name`, of
// characters up to `longest` bytes, ASCII and `characters` in it. False when localedef
// failed, with what it said in `error`.
inline bool MakeLocale(const std::filesystem::path& directory, const std::string& name,
                       const std::string& set_name, int longest,
                       const std::vector<MappedCharacter>& characters, std::string* error) {
  const std::filesystem::path map_file = directory / (name + ".charmap");
  const std::filesystem::path source_file = directory / (name + ".source");
  const std::filesystem::path log_file = directory / (name + ".log");
  std::ofstream(map_file) << CharacterMap(set_name, longest, characters);
  std::ofstream(source_file) << CharacterTypes(characters);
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
