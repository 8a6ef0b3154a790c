#include "console/keys.h"

#include "services/system.h"
#include "services/text.h"

namespace console {

namespace {

// "1" stands on the screen before it; 0xF8 is the degree sign of code page 437.
constexpr const char* kConfirmPrompt = "  (Press 2\xF8 number or Enter to Confirm)";

// The one place that waits for a key. The host blocks instead of spinning; the keys and
// their order are those of polling without pause.
std::string NextKeyText(services::Runtime& rt) {
  for (;;) {
    std::string key = services::PollKey(rt);
    if (!key.empty())
      return key;
    services::WaitForKey(rt);
  }
}

bool IsArrow(int code) {
  return code == services::kScanUp || code == services::kScanDown || code == services::kScanLeft ||
         code == services::kScanRight;
}

}  // namespace

std::string ReadKey(services::Runtime& rt) {
  for (;;) {
    bool extended = false;
    std::string key = NextKeyText(rt);
    if (key.find(services::kExtendedCode) != std::string::npos) {
      key = key.substr(1);
      extended = true;
    }
    const int code = services::CodeOf(key);
    if (IsArrow(code)) {
      if (extended && rt.vars.TypingMode != 0)
        continue;
      return key;
    }
    if (code == services::kBackspaceCode)
      continue;
    return key;
  }
}

std::string EnterColour(services::Runtime& rt) {
  std::string digits;
  for (;;) {
    std::string key = NextKeyText(rt);
    if (key == kEnterKey)
      return digits;
    if (key == kEscapeKey)
      return key;
    if (services::UpperCase(key) == "L")
      return "L";
    const int code = services::CodeOf(key);
    if (code < '0' || code > '9')
      continue;

    digits += key;
    const double value = services::NumericValue(key);
    if (digits.size() == 1) {
      if (value > 1)
        return digits;
      if (value > 0) {
        rt.screen.PrintText(key);
        rt.screen.PrintText(kConfirmPrompt);
      } else {
        digits.clear();
      }
    } else {
      if (value <= 5)
        return digits;
      digits = services::LeftText(digits, 1);
    }
  }
}

}  // namespace console
