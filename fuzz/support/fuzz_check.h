#pragma once

#include <cstdio>
#include <cstdlib>

namespace testing_support {

// A broken invariant ends the run at once, so that libFuzzer keeps the input that broke it.
[[noreturn]] inline void FailCheck(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace testing_support

#define FUZZ_CHECK(condition)                                       \
  do {                                                              \
    if (!(condition))                                               \
      ::testing_support::FailCheck(#condition, __FILE__, __LINE__); \
  } while (false)
