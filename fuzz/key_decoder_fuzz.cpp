// Arbitrary bytes from the terminal through the key decoder: every key it gives must be a
// PC key text, the pieces the bytes arrive in must not change their meaning, and once the
// Esc wait has passed nothing may stay held back but a character begun, which a letter
// ends. In UTF-8, and in a multibyte character set of another kind (EUC-JP) when a locale of
// it can be made.
#include <locale.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/seam/pc_keys.h"
#include "host/terminal/key_decoder.h"
#include "support/fuzz_check.h"
#include "support/made_locale.h"

namespace {

using Keys = std::vector<std::string>;

constexpr std::int64_t kWait = host::KeyDecoder::kEscapeWaitMicros;
constexpr std::int64_t kQuickGapMicros = 1'000;
constexpr std::int64_t kSlowGapMicros = kWait + 5'000;
constexpr int kScanShiftF1 = 84;
constexpr int kScanShiftF2 = 85;
constexpr int kScanShiftF3 = 86;
constexpr std::size_t kLongerThanAnyBuiltIn = 40;

locale_t euc_jp = nullptr;  // none when it could not be made

// As a terminal description would add them: one form the common table gives the same key
// for, one it reads as another key, one it lacks, and one longer than any of its forms.
host::KeyDecoder MakeDecoder(locale_t locale) {
  host::KeyDecoder decoder = locale != nullptr ? host::KeyDecoder(locale) : host::KeyDecoder();
  decoder.AddSequence("\x1b[A", host::ExtendedKey(host::kScanUp));
  decoder.AddSequence("\x1b[1;2P", host::ExtendedKey(kScanShiftF1));
  decoder.AddSequence("\x1b[25~", host::ExtendedKey(kScanShiftF2));
  decoder.AddSequence("\x1b[" + std::string(kLongerThanAnyBuiltIn, '9') + "z",
                      host::ExtendedKey(kScanShiftF3));
  return decoder;
}

// One character other than NUL, or NUL and a scan code.
bool IsKeyText(const std::string& key) {
  if (key.size() == 1)
    return key[0] != host::kExtendedCode;
  return key.size() == 2 && key[0] == host::kExtendedCode && key[1] != '\0';
}

// Lets the Esc wait pass: afterwards nothing waits on the time and a plain letter is itself.
void ExpireAndCheckClean(host::KeyDecoder& decoder, std::int64_t now, Keys* keys) {
  const std::optional<std::int64_t> deadline = decoder.Deadline();
  if (deadline) {
    FUZZ_CHECK(*deadline > now - kWait);
    decoder.Expire(*deadline, keys);
    now = *deadline;
  }
  FUZZ_CHECK(!decoder.Deadline());
  Keys after;
  decoder.Feed("x", now + 1, &after);
  FUZZ_CHECK(after == Keys{"x"});
}

void CheckKeys(const Keys& keys, std::size_t byte_count) {
  FUZZ_CHECK(keys.size() <= byte_count);
  for (const std::string& key : keys)
    FUZZ_CHECK(IsKeyText(key));
}

void CheckDecoding(const std::uint8_t* data, std::size_t size, locale_t locale) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // All at once, and one byte per call at the same moment: the same keys.
  Keys whole;
  host::KeyDecoder at_once = MakeDecoder(locale);
  at_once.Feed(bytes, 0, &whole);
  ExpireAndCheckClean(at_once, 0, &whole);

  Keys single;
  host::KeyDecoder one_by_one = MakeDecoder(locale);
  for (const char c : bytes)
    one_by_one.Feed(std::string_view(&c, 1), 0, &single);
  ExpireAndCheckClean(one_by_one, 0, &single);
  FUZZ_CHECK(whole == single);
  CheckKeys(whole, size);

  // With pauses: the first byte says after which of the next eight bytes the sender
  // paused longer than the Esc wait; the host expires held bytes at each deadline.
  if (size < 2)
    return;
  const std::uint8_t pauses = data[0];
  Keys timed;
  host::KeyDecoder decoder = MakeDecoder(locale);
  std::int64_t now = 0;
  for (std::size_t i = 1; i < size; ++i) {
    decoder.Feed(bytes.substr(i, 1), now, &timed);
    const bool slow = ((pauses >> (i % 8)) & 1) != 0;
    now += slow ? kSlowGapMicros : kQuickGapMicros;
    if (const std::optional<std::int64_t> deadline = decoder.Deadline()) {
      FUZZ_CHECK(*deadline > now - kSlowGapMicros);
      if (*deadline <= now) {
        decoder.Expire(*deadline, &timed);
        FUZZ_CHECK(!decoder.Deadline());
      }
    }
  }
  ExpireAndCheckClean(decoder, now, &timed);
  CheckKeys(timed, size);
}

}  // namespace

// Makes the EUC-JP locale in a scratch directory; the decoders keep copies of it, which
// need its files no more once it is loaded.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::string directory =
      (std::filesystem::temp_directory_path() / "scribomata-locale-XXXXXX").string();
  if (mkdtemp(directory.data()) == nullptr)
    return 0;
  std::string error;
  if (testing_support::MakeLocale(directory, "eucjp", "EUC-JP", 3, {}, &error)) {
    const testing_support::GlobalCharacterLocale global(directory, "eucjp");
    if (global.set())
      euc_jp = duplocale(LC_GLOBAL_LOCALE);
  } else {
    std::fprintf(stderr, "key_decoder_fuzz: UTF-8 only: %s\n", error.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckDecoding(data, size, nullptr);
  if (euc_jp != nullptr)
    CheckDecoding(data, size, euc_jp);
  return 0;
}
