/*
 * Removes a set of bytes from a text with one table lookup per character.
 */
#include "support/text_checks.h"

#include <array>

namespace testing_support {

std::string WithoutBytes(std::string_view text, std::string_view dropped) {
  std::array<bool, 256> drop{};
  // The cast keeps bytes above 0x7F from becoming negative indexes.
  for (const char c : dropped)
    drop[static_cast<unsigned char>(c)] = true;
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (!drop[static_cast<unsigned char>(c)])
      kept += c;
  }
  return kept;
}

}  // namespace testing_support
