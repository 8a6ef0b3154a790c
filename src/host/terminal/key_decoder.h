#pragma once

#include <locale.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/locale_characters.h"
#include "host/terminal/terminal_report.h"

namespace host {

// Turns the bytes a terminal sends into PC key texts: one character for a key with a
// character code, code 0 and the scan code for the others. Pure: the caller supplies the
// arrival time of the bytes, which decides between a lone Esc and the start of a sequence,
// and between a report the terminal sends on its own (TerminalReport), which types nothing,
// and the keys its bytes would be. Characters beyond ASCII give their code page 437 code,
// or nothing when it has none; a character begun waits for its other bytes however long
// they take, as nothing else can come between them.
class KeyDecoder {
 public:
  // An Esc followed by nothing for longer than this is the Esc key.
  static constexpr std::int64_t kEscapeWaitMicros = 25'000;

  // Characters typed in UTF-8.
  KeyDecoder() = default;
  // Characters typed in the character set of `locale` (LC_GLOBAL_LOCALE for the process's
  // own). An ASCII-only locale ("C", "POSIX") reads them as UTF-8 too: its terminal may
  // well send UTF-8, and ASCII alone would drop every other character.
  explicit KeyDecoder(locale_t locale) : locale_characters_(LocaleCharacters::For(locale)) {}

  // A key sequence of the terminal's own description that differs from the common forms.
  // Only sequences that start with Esc are taken.
  void AddSequence(std::string_view sequence, std::string key);

  // Decodes bytes that arrived at `now_micros` (a steady clock); complete keys are appended.
  void Feed(std::string_view bytes, std::int64_t now_micros, std::vector<std::string>* keys);
  // Resolves what was held back when nothing followed in time.
  void Expire(std::int64_t now_micros, std::vector<std::string>* keys);
  // When Expire has something to resolve; nothing while no byte waits on the time.
  std::optional<std::int64_t> Deadline() const;

 private:
  struct Extra {
    std::string sequence;
    std::string key;
  };

  void FeedByte(std::uint8_t byte, std::vector<std::string>* keys);
  void FeedEscape(std::uint8_t byte, std::vector<std::string>* keys);
  void FeedUtf8(std::uint8_t byte, std::vector<std::string>* keys);
  void FeedLocale(std::uint8_t byte, std::vector<std::string>* keys);
  void StartByte(std::uint8_t byte, std::vector<std::string>* keys);
  void FeedReport(std::uint8_t byte, std::vector<std::string>* keys);
  void EndReport();
  // The report's bytes were keys after all: its introducer is the key it would have been,
  // and the rest is decoded afresh.
  void GiveBackReport(std::vector<std::string>* keys);
  bool LocalePending() const { return locale_characters_ && locale_characters_->pending(); }
  // Bytes held back that the time resolves (a character begun is not among them).
  bool Waiting() const { return !escape_.empty() || discarding_ || !report_.empty(); }
  bool PrefixOfExtra() const;
  void Resolve(std::vector<std::string>* keys);

  std::vector<Extra> extras_;
  std::string escape_;       // a sequence begun with Esc, Esc included
  bool discarding_ = false;  // inside a sequence too long to be a key
  std::string report_;       // a report begun, its introducer included
  TerminalReport report_reader_;
  char32_t utf8_value_ = 0;
  int utf8_left_ = 0;
  char32_t utf8_minimum_ = 0;
  std::optional<LocaleCharacters> locale_characters_;  // none: UTF-8
  std::int64_t last_byte_micros_ = 0;
};

enum class EscapeMatch {
  kIncomplete,  // more bytes may make it a key
  kKey,         // a key; `key` holds its text
  kDrop,        // a whole sequence of no key the program knows: its bytes are dropped
  kBroken,      // the last byte cannot continue it: drop the rest, decode that byte afresh
};
// Matches the terminal forms of keys sent with Esc first: CSI, SS3, the linux console and
// rxvt forms, modifiers accepted, and Alt with a letter or digit.
EscapeMatch MatchEscapeSequence(std::string_view sequence, std::string* key);

}  // namespace host
