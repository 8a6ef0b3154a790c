#pragma once

#include <string>
#include <vector>

namespace testing_support {

// What execve takes: a pointer to each text, then a null pointer. Built before a fork, so
// that the child only calls what is safe after it; the texts must outlive the pointers.
inline std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace testing_support
