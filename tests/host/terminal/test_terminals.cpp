/*
 * Gives tests the capabilities of a terminal by name, whether the system describes it or only the
 * source text below does. Names with the special prefix are compiled with tic into a temporary
 * folder on first use, and TERMINFO points there just while such a description is loaded. Other
 * names go straight to the system's database.
 */
#include "host/terminal/test_terminals.h"

#include <stdlib.h>  // mkdtemp, setenv

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testing_support {
namespace {

// The raw string keeps \E and \: for tic to interpret. An @ cancels a capability and has to stand
// before the use= that would bring it in. In the direct-colour entries, colours below 8 keep the
// short form, and others are split into bytes: 0x102030 gives 38;2;16;32;48.
constexpr const char* kSources = R"(scribo-direct|xterm with 24-bit colours in the semicolon form,
	RGB, colors#0x1000000,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m,
	use=xterm-256color,
scribo-direct-colons|xterm-direct as ncurses describes it: 24-bit colours in the colon form,
	RGB, colors#0x1000000,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e48\:2\:\:%p1%{65536}%/%d\:%p1%{256}%/%{255}%&%d\:%p1%{255}%&%d%;m,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e38\:2\:\:%p1%{65536}%/%d\:%p1%{256}%/%{255}%&%d\:%p1%{255}%&%d%;m,
	use=xterm-256color,
scribo-tc|tmux that says it takes 24-bit colours,
	Tc, use=tmux-256color,
scribo-16|xterm with 16 colours,
	colors#16, pairs#256, use=xterm-256color,
scribo-nomsgr|xterm that cannot move in colour,
	msgr@, use=xterm-256color,
scribo-wrap-smir|wraps at once and inserts in insert mode,
	xenl@, ich@, use=xterm-256color,
scribo-wrap-ich1|wraps at once and inserts a blank,
	xenl@, ich@, smir@, rmir@, ich1=\E[@, use=xterm-256color,
scribo-wrap-plain|wraps at once and cannot insert,
	xenl@, ich@, smir@, rmir@, use=xterm-256color,
)";

bool IsCompiled(const std::string& term) {
  return term.rfind("scribo-", 0) == 0;
}

// The folder of the compiled descriptions, made on first use; empty when tic failed.
class CompiledTerminals {
 public:
  CompiledTerminals() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "scribo-terminfo-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      return;
    const std::filesystem::path folder = pattern;
    const std::filesystem::path source = folder / "entries.src";
    // The unnamed stream closes at the end of this statement, so the text is on disk before tic
    // reads it.
    std::ofstream(source) << kSources;
    // Without -x, tic would drop extended capabilities such as RGB and Tc.
    const std::string command =
        "tic -x -o '" + folder.string() + "' '" + source.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
      folder_ = folder;
    // Set even when tic failed, so the destructor still removes the folder; folder_ stays empty
    // then and tells TestCaps to give up.
    made_ = folder;
  }
  ~CompiledTerminals() {
    std::error_code ignored;
    if (!made_.empty())
      std::filesystem::remove_all(made_, ignored);
  }
  CompiledTerminals(const CompiledTerminals&) = delete;
  CompiledTerminals& operator=(const CompiledTerminals&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path made_;
  std::filesystem::path folder_;
};

}  // namespace

std::optional<host::TerminalCaps> TestCaps(const std::string& term, bool utf8) {
  std::string error;
  if (!IsCompiled(term))
    return host::TerminalCaps::FromTerminfo(term.c_str(), utf8, &error);
  static const CompiledTerminals compiled;
  if (compiled.folder().empty())
    return std::nullopt;
  const char* old = std::getenv("TERMINFO");
  // Copied, because the setenv below may invalidate the pointer getenv returned.
  const std::optional<std::string> saved = old != nullptr ? std::optional(old) : std::nullopt;
  setenv("TERMINFO", compiled.folder().c_str(), 1);
  std::optional<host::TerminalCaps> caps =
      host::TerminalCaps::FromTerminfo(term.c_str(), utf8, &error);
  if (saved) {
    setenv("TERMINFO", saved->c_str(), 1);
  } else {
    // A variable that was not set must be removed again, as an empty one is not the same to later
    // lookups.
    unsetenv("TERMINFO");
  }
  return caps;
}

bool SystemKnows(const std::string& term) {
  std::string error;
  return host::TerminalCaps::FromTerminfo(term.c_str(), true, &error).has_value();
}

}  // namespace testing_support
